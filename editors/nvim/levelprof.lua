-- levelprof-tools lsp in Neovim (0.7 and later, whose built-in client it
-- uses): check's findings while a deck is typed, hover on every field, fix's
-- repairs as code actions, the deck's outline and formatting.
--
-- Put this file on the runtime path as lua/levelprof.lua (for instance
-- ~/.config/nvim/lua/levelprof.lua) and call, in init.lua:
--
--   require("levelprof").setup()
--   -- or: require("levelprof").setup({ cmd = { "/opt/levelprof/levelprof-tools", "lsp" },
--   --                                   inlay_hints = true })
--
-- Every *.dat buffer then talks to one server. The usual client commands
-- work: vim.lsp.buf.hover(), vim.lsp.buf.code_action(), vim.lsp.buf.formatting()
-- (vim.lsp.buf.format() from 0.8 on), vim.lsp.buf.document_symbol() and
-- vim.diagnostic.open_float().
local M = {}

local client_id = nil

local function start(opts)
  if client_id ~= nil and vim.lsp.get_client_by_id(client_id) ~= nil then return client_id end
  client_id = vim.lsp.start_client({
    name = "levelprof",
    cmd = opts.cmd or { "levelprof-tools", "lsp" },
    root_dir = vim.fn.getcwd(),
    init_options = { inlayHints = opts.inlay_hints or false },
  })
  return client_id
end

function M.setup(opts)
  opts = opts or {}
  local group = vim.api.nvim_create_augroup("levelprof", { clear = true })
  vim.api.nvim_create_autocmd({ "BufReadPost", "BufNewFile" }, {
    group = group,
    pattern = opts.pattern or "*.dat",
    callback = function(args)
      -- A deck's columns are its meaning: no TAB typed, column 80 marked,
      -- a new deck's lines ended by CR LF as levelprof reads them.
      vim.bo[args.buf].expandtab = true
      vim.wo.colorcolumn = "81"
      if vim.api.nvim_buf_line_count(args.buf) <= 1 and vim.fn.getline(1) == "" then
        vim.bo[args.buf].fileformat = "dos"
      end
      local id = start(opts)
      if id ~= nil then vim.lsp.buf_attach_client(args.buf, id) end
    end,
  })
end

return M

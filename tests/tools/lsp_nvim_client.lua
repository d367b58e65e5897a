-- Drives levelprof-tools lsp through Neovim's own client (0.7 and later),
-- set up by the plugin in editors/nvim (LP.plugin_dir): opens the deck LP.deck, waits for its findings, asks for a hover and the
-- quick fixes of one line, applies the first, waits for the findings of the
-- mended text, and writes what it saw as JSON to LP.out. The test that starts
-- it (tools_lsp_nvim_test.cpp) sets LP before this text.
local result = {}

local function diagnostics(buf)
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(out, {
      lnum = d.lnum, col = d.col, end_col = d.end_col, severity = d.severity,
      message = d.message, code = d.code,
    })
  end
  table.sort(out, function(a, b) return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col) end)
  return out
end

local ok, err = pcall(function()
  package.path = LP.plugin_dir .. "/?.lua;" .. package.path
  require("levelprof").setup({ cmd = { LP.tools, "lsp" } })
  vim.cmd("edit " .. vim.fn.fnameescape(LP.deck))
  local buf = vim.api.nvim_get_current_buf()
  result.fileformat = vim.bo[buf].fileformat
  vim.wait(20000, function() return next(vim.lsp.buf_get_clients(buf)) ~= nil end, 20)
  local id = next(vim.lsp.buf_get_clients(buf))
  assert(id, "the plugin started no client")
  assert(vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20), "no findings came")
  result.diagnostics = diagnostics(buf)

  local uri = vim.uri_from_bufnr(buf)
  local hover = vim.lsp.buf_request_sync(buf, "textDocument/hover",
    { textDocument = { uri = uri }, position = { line = LP.hover[1], character = LP.hover[2] } }, 10000)
  result.hover = hover[id].result.contents.value

  local line = LP.fix_line
  local actions = vim.lsp.buf_request_sync(buf, "textDocument/codeAction", {
    textDocument = { uri = uri },
    range = { start = { line = line, character = 0 }, ["end"] = { line = line, character = 0 } },
    context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(buf, line) },
  }, 10000)
  local first = actions[id].result[1]
  result.action = first.title
  result.before = vim.api.nvim_buf_get_lines(buf, line, line + 1, false)[1]
  vim.lsp.util.apply_workspace_edit(first.edit, "utf-16")
  result.after = vim.api.nvim_buf_get_lines(buf, line, line + 1, false)[1]
  -- The findings of the mended text: the one on that line is gone.
  assert(vim.wait(20000, function()
    for _, d in ipairs(vim.diagnostic.get(buf)) do
      if d.lnum == line then return false end
    end
    return true
  end, 20), "the finding on the mended line stayed")
  result.diagnostics_after = diagnostics(buf)
  vim.lsp.stop_client(id)
end)
if not ok then result.error = tostring(err) end
local f = io.open(LP.out, "w")
f:write(vim.fn.json_encode(result))
f:close()
vim.cmd("qa!")

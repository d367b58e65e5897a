// Starts levelprof-tools lsp for levelprof decks (*.dat) and hands the
// editor's requests to it; the findings, hovers, quick fixes, outline and
// formatting are all the server's.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const config = vscode.workspace.getConfiguration("levelprof");
  const command = config.get("toolsPath", "levelprof-tools");
  client = new LanguageClient(
    "levelprof",
    "levelprof decks",
    { command, args: ["lsp"] },
    {
      documentSelector: [{ language: "levelprof-deck" }],
      initializationOptions: { inlayHints: config.get("inlayHints", false) },
    }
  );
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };

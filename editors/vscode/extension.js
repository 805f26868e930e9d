// Starts `nimbrel --dap` for debug sessions of type "q8", with the nimbrel named by the q8.nimbrelPath
// setting, and gives F5 on a Q8 source without a launch.json a launch of that program on the simulated board.
'use strict';

const path = require('path');
const vscode = require('vscode');

// The command that serves the session: a bare name stays a name (the system looks it up on PATH), a
// relative path is taken from the workspace folder, as the setting's description promises.
function nimbrelCommand(setting, folderPath) {
    let command = (typeof setting === 'string' && setting.trim()) || 'nimbrel';
    if (folderPath) {
        command = command.split('${workspaceFolder}').join(folderPath);
    }
    const bareName = !command.includes('/') && !command.includes('\\');
    if (!bareName && !path.isAbsolute(command) && folderPath) {
        command = path.resolve(folderPath, command);
    }
    return command;
}

class NimbrelAdapterFactory {
    createDebugAdapterDescriptor(session) {
        const folder = session.workspaceFolder;
        const folderPath = folder ? folder.uri.fsPath : undefined;
        const setting =
            vscode.workspace.getConfiguration('q8', folder ? folder.uri : undefined).get('nimbrelPath');
        const options = folderPath ? {cwd : folderPath} : {};
        return new vscode.DebugAdapterExecutable(nimbrelCommand(setting, folderPath), [ '--dap' ], options);
    }
}

class LaunchFromSource {
    // An empty configuration is F5 without a launch.json: debug the open Q8 source's ROM image.
    resolveDebugConfiguration(folder, configuration) {
        if (configuration.type || configuration.request || configuration.name) {
            return configuration;
        }
        const editor = vscode.window.activeTextEditor;
        if (!editor || editor.document.languageId !== 'q8asm') {
            return configuration;
        }
        return {
            type : 'q8',
            request : 'launch',
            name : 'Q8: launch the open program on the simulated board',
            program : '${fileDirname}/${fileBasenameNoExtension}.rom',
            port : 'SIM',
            baud : 57600,
            stopOnEntry : true,
        };
    }
}

function activate(context) {
    context.subscriptions.push(
        vscode.debug.registerDebugAdapterDescriptorFactory('q8', new NimbrelAdapterFactory()),
        vscode.debug.registerDebugConfigurationProvider('q8', new LaunchFromSource()));
}

function deactivate() {}

module.exports = {
    activate,
    deactivate,
    nimbrelCommand
};

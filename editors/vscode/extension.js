// Starts `nimbrel --dap` for debug sessions of type "q8", with the nimbrel named by the q8.nimbrelPath
// setting, and gives F5 on a Q8 source without a launch.json a launch of that program on the simulated board.
'use strict';

const fs = require('fs');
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

function isExecutable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return fs.statSync(file).isFile();
    } catch {
        return false;
    }
}

// Where the system would start the command from, or nothing: a missing nimbrel is said in words
// instead of as a failed start of the session.
function findCommand(command, searchPath) {
    if (path.isAbsolute(command) || command.includes('/') || command.includes('\\')) {
        return isExecutable(path.resolve(command)) ? command : undefined;
    }
    const folders = (searchPath || '').split(path.delimiter).filter((f) => f);
    const suffixes = process.platform === 'win32' ? [ '', '.exe', '.cmd' ] : [ '' ];
    for (const folder of folders) {
        for (const suffix of suffixes) {
            if (isExecutable(path.join(folder, command + suffix))) {
                return path.join(folder, command + suffix);
            }
        }
    }
    return undefined;
}

class NimbrelAdapterFactory {
    createDebugAdapterDescriptor(session) {
        const folder = session.workspaceFolder;
        const folderPath = folder ? folder.uri.fsPath : undefined;
        const setting =
            vscode.workspace.getConfiguration('q8', folder ? folder.uri : undefined).get('nimbrelPath');
        const command = nimbrelCommand(setting, folderPath);
        if (!findCommand(command, process.env.PATH)) {
            const where = /[\\/]/.test(command) ? `${command} is not an executable file`
                                                : `there is no ${command} on PATH`;
            throw new Error(`Q8: cannot start the debugger: ${where}. Install the Q8 tools or set ` +
                            `q8.nimbrelPath to the nimbrel program (such as ` +
                            '${workspaceFolder}/build/bin/nimbrel).');
        }
        const options = folderPath ? {cwd : folderPath} : {};
        return new vscode.DebugAdapterExecutable(command, [ '--dap' ], options);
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

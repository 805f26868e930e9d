// The extension's entry point against a stand-in for the editor's API: activation registers the q8
// adapter factory and configuration provider; the factory starts `nimbrel --dap` from the q8.nimbrelPath
// setting (bare name, absolute, relative to the workspace folder, ${workspaceFolder}) or says in words
// that there is no such program; F5 on a Q8 source without a launch.json gets a launch of its ROM image
// on the simulated board.
// Usage: node vscode_adapter_factory.test.js EXTENSION_FOLDER
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const Module = require('module');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {extensionFolder} = require('./vscode_support');

const folder = extensionFolder(process.argv[2]);

// The parts of the editor's API the extension uses, recording what it is given.
const editor = {
    settings : {},
    activeLanguage : undefined,
    factories : new Map(),
    providers : new Map(),
};
const vscodeStandIn = {
    DebugAdapterExecutable :
        class {constructor(command, args, options) { Object.assign(this, {command, args, options}); }},
    workspace : {
        getConfiguration : (section) => ({
            get : (key) => editor.settings[`${section}.${key}`],
        }),
    },
    window : {
        get activeTextEditor() {
            return editor.activeLanguage ? {document : {languageId : editor.activeLanguage}} : undefined;
        },
    },
    debug : {
        registerDebugAdapterDescriptorFactory : (type, factory) => {
            editor.factories.set(type, factory);
            return {dispose() {}};
        },
        registerDebugConfigurationProvider : (type, provider) => {
            editor.providers.set(type, provider);
            return {dispose() {}};
        },
    },
};
const originalResolve = Module._resolveFilename;
Module._resolveFilename = function(request, ...rest) {
    return request === 'vscode' ? 'vscode' : originalResolve.call(this, request, ...rest);
};
require.cache.vscode = {
    id : 'vscode',
    filename : 'vscode',
    loaded : true,
    exports : vscodeStandIn
};

const manifest = require(path.join(folder, 'package.json'));
const extension = require(path.join(folder, manifest.main));
const context = {
    subscriptions : []
};
extension.activate(context);

// A machine of its own: a workspace with a built nimbrel, a PATH folder with installed ones, and a file
// that is not executable.
const machine = fs.mkdtempSync(path.join(os.tmpdir(), 'q8-factory-'));
const workspacePath = path.join(machine, 'q8');
const binPath = path.join(machine, 'bin');
for (const [file, mode] of [[ path.join(workspacePath, 'build', 'bin', 'nimbrel'), 0o755 ],
                            [ path.join(binPath, 'nimbrel'), 0o755 ],
                            [ path.join(binPath, 'nimbrel-dev'), 0o755 ],
                            [ path.join(machine, 'not-a-program'), 0o644 ]]) {
    fs.mkdirSync(path.dirname(file), {recursive : true});
    fs.writeFileSync(file, '#!/bin/sh\n', {mode});
}
process.env.PATH = binPath;
process.on('exit', () => fs.rmSync(machine, {recursive : true, force : true}));
const workspaceFolder = {
    uri : {fsPath : workspacePath}
};

function descriptorFor(setting, sessionFolder) {
    editor.settings['q8.nimbrelPath'] = setting;
    return editor.factories.get('q8').createDebugAdapterDescriptor({workspaceFolder : sessionFolder});
}

test('activation registers the factory and the provider for q8 and hands them to the editor to dispose',
     () => {
         assert.deepEqual([...editor.factories.keys() ], [ 'q8' ]);
         assert.deepEqual([...editor.providers.keys() ], [ 'q8' ]);
         assert.equal(context.subscriptions.length, 2);
     });

test('the adapter is nimbrel --dap, from the path setting, in the workspace folder', () => {
    const built = path.join(workspacePath, 'build', 'bin', 'nimbrel');
    const cases = [
        // [setting, workspace folder, command]
        [ undefined, workspaceFolder, 'nimbrel' ],
        [ '', workspaceFolder, 'nimbrel' ],
        [ '  nimbrel-dev ', workspaceFolder, 'nimbrel-dev' ],
        [ path.join(binPath, 'nimbrel'), workspaceFolder, path.join(binPath, 'nimbrel') ],
        [ 'build/bin/nimbrel', workspaceFolder, built ],
        [ './build/bin/nimbrel', workspaceFolder, built ],
        [ '${workspaceFolder}/build/bin/nimbrel', workspaceFolder, built ],
        [ built, undefined, built ],
        [ 'nimbrel', undefined, 'nimbrel' ],
    ];
    for (const [setting, sessionFolder, command] of cases) {
        const descriptor = descriptorFor(setting, sessionFolder);
        assert.ok(descriptor instanceof vscodeStandIn.DebugAdapterExecutable);
        assert.equal(descriptor.command, command, `setting ${JSON.stringify(setting)}`);
        assert.deepEqual(descriptor.args, [ '--dap' ]);
        assert.deepEqual(descriptor.options, sessionFolder ? {cwd : workspacePath} : {});
    }
});

test('a nimbrel that is not there is said in words, with the setting that fixes it', () => {
    const cases = [
        // [setting, workspace folder, PATH, what the message says]
        [ 'nimbrel-missing', workspaceFolder, binPath, 'there is no nimbrel-missing on PATH' ],
        [ undefined, workspaceFolder, path.join(machine, 'empty'), 'there is no nimbrel on PATH' ],
        [
            'build/bin/missing', workspaceFolder, binPath,
            `${path.join(workspacePath, 'build', 'bin', 'missing')} is not an executable file`
        ],
        [
            path.join(machine, 'not-a-program'), workspaceFolder, binPath,
            `${path.join(machine, 'not-a-program')} is not an executable file`
        ],
        [ machine, undefined, binPath, `${machine} is not an executable file` ],
    ];
    for (const [setting, sessionFolder, searchPath, reason] of cases) {
        process.env.PATH = searchPath;
        assert.throws(() => descriptorFor(setting, sessionFolder), (error) => {
            assert.ok(error.message.includes(reason), `${error.message} does not say "${reason}"`);
            assert.ok(error.message.includes('q8.nimbrelPath'), error.message);
            return true;
        });
    }
    process.env.PATH = binPath;
});

test('F5 without a launch.json on a Q8 source launches its ROM image on SIM; other configurations pass',
     () => {
         const provider = editor.providers.get('q8');
         editor.activeLanguage = 'q8asm';
         assert.deepEqual(provider.resolveDebugConfiguration(workspaceFolder, {}), {
             type : 'q8',
             request : 'launch',
             name : 'Q8: launch the open program on the simulated board',
             program : '${fileDirname}/${fileBasenameNoExtension}.rom',
             port : 'SIM',
             baud : 57600,
             stopOnEntry : true,
         });
         const given = {type : 'q8', request : 'attach', name : 'mine', port : '/dev/ttyUSB0'};
         assert.equal(provider.resolveDebugConfiguration(workspaceFolder, given), given);
         editor.activeLanguage = 'markdown';
         assert.deepEqual(provider.resolveDebugConfiguration(workspaceFolder, {}), {});
         editor.activeLanguage = undefined;
         assert.deepEqual(provider.resolveDebugConfiguration(undefined, {}), {});
     });

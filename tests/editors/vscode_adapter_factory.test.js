// The extension's entry point against a stand-in for the editor's API: activation registers the q8
// adapter factory and configuration provider; the factory starts `nimbrel --dap` from the q8.nimbrelPath
// setting (bare name, absolute, relative to the workspace folder, ${workspaceFolder}); F5 on a Q8
// source without a launch.json gets a launch of its ROM image on the simulated board.
// Usage: node vscode_adapter_factory.test.js EXTENSION_FOLDER
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const Module = require('module');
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

const workspaceFolder = {
    uri : {fsPath : '/home/me/q8'}
};

test('activation registers the factory and the provider for q8 and hands them to the editor to dispose',
     () => {
         assert.deepEqual([...editor.factories.keys() ], [ 'q8' ]);
         assert.deepEqual([...editor.providers.keys() ], [ 'q8' ]);
         assert.equal(context.subscriptions.length, 2);
     });

test('the adapter is nimbrel --dap, from the path setting, in the workspace folder', () => {
    const cases = [
        // [setting, workspace folder, command]
        [ undefined, workspaceFolder, 'nimbrel' ],
        [ '', workspaceFolder, 'nimbrel' ],
        [ '  nimbrel-dev ', workspaceFolder, 'nimbrel-dev' ],
        [ '/opt/q8/bin/nimbrel', workspaceFolder, '/opt/q8/bin/nimbrel' ],
        [ 'build/bin/nimbrel', workspaceFolder, '/home/me/q8/build/bin/nimbrel' ],
        [ './build/bin/nimbrel', workspaceFolder, '/home/me/q8/build/bin/nimbrel' ],
        [ '${workspaceFolder}/build/bin/nimbrel', workspaceFolder, '/home/me/q8/build/bin/nimbrel' ],
        [ '/opt/q8/bin/nimbrel', undefined, '/opt/q8/bin/nimbrel' ],
        [ 'nimbrel', undefined, 'nimbrel' ],
    ];
    const factory = editor.factories.get('q8');
    for (const [setting, sessionFolder, command] of cases) {
        editor.settings['q8.nimbrelPath'] = setting;
        const descriptor =
            factory.createDebugAdapterDescriptor({workspaceFolder : sessionFolder, configuration : {}});
        assert.ok(descriptor instanceof vscodeStandIn.DebugAdapterExecutable);
        assert.equal(descriptor.command, command, `setting ${JSON.stringify(setting)}`);
        assert.deepEqual(descriptor.args, [ '--dap' ]);
        assert.deepEqual(descriptor.options, sessionFolder ? {cwd : '/home/me/q8'} : {});
    }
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

// The VS Code files shown in docs/editors.md hold to the extension: each launch configuration uses only
// the attributes of its request, with the required ones; the task's problem matcher is the contributed
// one; and the packaged file name in the installation step is the one `npm run package` writes.
// Usage: node vscode_docs_examples.test.js EXTENSION_FOLDER DOCS_FILE
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {extensionFolder} = require('./vscode_support');

const folder = extensionFolder(process.argv[2]);
const docs = fs.readFileSync(path.resolve(process.argv[3] || ''), 'utf8');
const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
const debuggerEntry = manifest.contributes.debuggers.find((d) => d.type === 'q8');
const blocks = [...docs.matchAll(/```json\n([\s\S]*?)```/g) ].map((m) => JSON.parse(m[1]));

test('the launch.json configurations are valid q8 configurations for SIM, a serial port and a remote board',
     () => {
         const launch = blocks.find((b) => b.configurations);
         assert.ok(launch, 'no launch.json in the docs');
         for (const configuration of launch.configurations) {
             assert.equal(configuration.type, 'q8', configuration.name);
             const attributes = debuggerEntry.configurationAttributes[configuration.request];
             assert.ok(attributes, `${configuration.name}: no request ${configuration.request}`);
             for (const key of Object.keys(configuration)) {
                 assert.ok([ 'type', 'request', 'name' ].includes(key) || key in attributes.properties,
                           `${configuration.name}: ${key} is not a ${configuration.request} attribute`);
                 if (key in attributes.properties) {
                     assert.equal(typeof configuration[key], attributes.properties[key].type,
                                  `${configuration.name}: ${key}`);
                 }
             }
             for (const key of attributes.required || []) {
                 assert.ok(key in configuration, `${configuration.name}: ${key} missing`);
             }
         }
         const ports = launch.configurations.map((c) => c.port);
         assert.ok(ports.includes('SIM'));
         assert.ok(ports.some((p) => p.startsWith('/dev/')));
         assert.ok(ports.some((p) => /^rfc2217:\/\/[^:]+:\d+$/.test(p)));
         assert.ok(launch.configurations.every((c) => c.request !== 'launch' ||
                                                      c.program.endsWith('/examples/counter.rom')));
     });

test('the marlox task uses the contributed problem matcher from the file\'s folder', () => {
    const tasks = blocks.find((b) => b.tasks);
    assert.ok(tasks, 'no tasks.json in the docs');
    const [task] = tasks.tasks;
    assert.equal(task.command, 'marlox');
    assert.ok(task.args.includes('-s'));
    assert.equal(task.options.cwd, '${fileDirname}');
    const names = manifest.contributes.problemMatchers.map((m) => `$${m.name}`);
    assert.ok(names.includes(task.problemMatcher), `${task.problemMatcher} is not among ${names}`);
    assert.match(docs, new RegExp(`"preLaunchTask": "${task.label}"`));
});

test('the installation step installs the file that npm run package writes', () => {
    assert.ok(manifest.scripts.package.startsWith('vsce package'));
    assert.ok(docs.includes(`code --install-extension ${manifest.name}-${manifest.version}.vsix`));
    assert.ok(docs.includes('npm run package'));
    assert.ok(docs.includes(`\`${Object.keys(manifest.contributes.configuration.properties)[0]}\``));
});

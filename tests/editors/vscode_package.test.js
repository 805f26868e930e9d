// The extension packages with the standard packaging tool into a .vsix that holds exactly the extension's
// files, and the packaged manifest contributes what an editor needs: the q8 debugger with its launch and
// attach attributes and snippets, breakpoints in Q8 sources, the q8asm language with its grammar and
// snippets, and the marlox problem matcher. Usage: node vscode_package.test.js EXTENSION_FOLDER
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {extensionFolder, devPackagePath, readZip} = require('./vscode_support');

const folder = extensionFolder(process.argv[2]);
const source = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));

// Packaged as the extension's "package" script does it (npm run package), into a folder of its own.
function packageExtension() {
    const [tool, ...args] = source.scripts.package.split(' ');
    assert.equal(tool, 'vsce');
    const vsce = devPackagePath(folder, '@vscode/vsce/vsce');
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'q8-vsix-'));
    const vsix = path.join(out, 'q8.vsix');
    const run = childProcess.spawnSync(process.execPath, [ vsce, ...args, '--out', vsix ],
                                       {cwd : folder, encoding : 'utf8'});
    const entries = run.status === 0 ? readZip(vsix) : new Map();
    fs.rmSync(out, {recursive : true, force : true});
    assert.equal(run.status, 0, `vsce package failed:\n${run.stdout}\n${run.stderr}`);
    return entries;
}

const entries = packageExtension();
const packaged = JSON.parse(entries.get('extension/package.json').toString('utf8'));
const debuggerEntry = packaged.contributes.debuggers.find((d) => d.type === 'q8');

test('the archive holds the extension files and nothing of the development set-up', () => {
    assert.deepEqual([...entries.keys() ].sort(), [
        '[Content_Types].xml',
        'extension.vsixmanifest',
        'extension/README.md',
        'extension/extension.js',
        'extension/language-configuration.json',
        'extension/package.json',
        'extension/snippets/q8asm.json',
        'extension/syntaxes/q8asm.tmLanguage.json',
    ]);
    for (const name of ['extension.js', 'language-configuration.json', 'snippets/q8asm.json',
                        'syntaxes/q8asm.tmLanguage.json']) {
        assert.ok(entries.get(`extension/${name}`).equals(fs.readFileSync(path.join(folder, name))),
                  `${name} differs from the source`);
    }
});

test('the vsix manifest names the extension, its version and the editor versions it needs', () => {
    const manifest = entries.get('extension.vsixmanifest').toString('utf8');
    assert.match(manifest, new RegExp(`<Identity [^>]*Id="${source.name}"`));
    assert.match(manifest, new RegExp(`<Identity [^>]*Version="${source.version.replace(/\./g, '\\.')}"`));
    assert.match(manifest, new RegExp(`<Identity [^>]*Publisher="${source.publisher}"`));
    assert.match(manifest, /Id="Microsoft\.VisualStudio\.Code\.Engine" Value="\^1\.75\.0"/);
    assert.match(manifest, /Id="Microsoft\.VisualStudio\.Code\.ExtensionKind"/);
});

test('the debugger q8 runs nimbrel --dap and is activated for its sessions', () => {
    assert.ok(debuggerEntry, 'no debugger of type q8');
    assert.equal(debuggerEntry.program, 'nimbrel');
    assert.deepEqual(debuggerEntry.args, [ '--dap' ]);
    assert.ok(packaged.activationEvents.includes('onDebugResolve:q8'));
    assert.ok(entries.has(path.posix.join('extension', packaged.main)), `main ${packaged.main} not packaged`);
    const setting = packaged.contributes.configuration.properties['q8.nimbrelPath'];
    assert.equal(setting.type, 'string');
    assert.equal(setting.default, 'nimbrel');
});

test('launch and attach attributes have descriptions and the documented defaults', () => {
    const {launch, attach} = debuggerEntry.configurationAttributes;
    const cases = [
        [ launch, 'program', 'string', undefined ],
        [ launch, 'listing', 'string', undefined ],
        [ launch, 'symbols', 'string', undefined ],
        [ launch, 'port', 'string', 'SIM' ],
        [ launch, 'baud', 'number', 57600 ],
        [ launch, 'stopOnEntry', 'boolean', false ],
        [ attach, 'port', 'string', 'SIM' ],
        [ attach, 'baud', 'number', 57600 ],
        [ attach, 'listing', 'string', undefined ],
        [ attach, 'symbols', 'string', undefined ],
    ];
    for (const [request, name, type, expectedDefault] of cases) {
        const attribute = request.properties[name];
        assert.ok(attribute, `attribute ${name} missing`);
        assert.equal(attribute.type, type, name);
        assert.ok(attribute.description && attribute.description.length > 20, `${name} has no description`);
        if (expectedDefault !== undefined) {
            assert.equal(attribute.default, expectedDefault, name);
        }
    }
    assert.deepEqual(launch.required, [ 'program' ]);
    assert.equal(attach.properties.program, undefined, 'attach does not download a program');
});

test('initial configurations and snippets are valid q8 configurations for each kind of board', () => {
    const [initial] = debuggerEntry.initialConfigurations;
    assert.equal(initial.type, 'q8');
    assert.equal(initial.request, 'launch');
    assert.equal(initial.port, 'SIM');
    const snippets = debuggerEntry.configurationSnippets.map((s) => s.body);
    const ports = snippets.map((body) => `${body.request} ${body.port}`);
    assert.deepEqual(ports, [
        'launch SIM', 'launch ${3:/dev/ttyUSB0}', 'launch rfc2217://${3:host}:${4:2217}', 'attach ${3:SIM}'
    ]);
    for (const body of snippets) {
        assert.equal(body.type, 'q8');
        const attributes = debuggerEntry.configurationAttributes[body.request].properties;
        for (const key of Object.keys(body)) {
            assert.ok([ 'type', 'request', 'name' ].includes(key) || key in attributes,
                      `snippet attribute ${key} is not a ${body.request} attribute`);
        }
    }
});

test('the q8asm language: files, breakpoints, grammar and snippets resolve inside the archive', () => {
    const language = packaged.contributes.languages.find((l) => l.id === 'q8asm');
    assert.deepEqual(language.extensions, [ '.asm', '.inc' ]);
    assert.deepEqual(packaged.contributes.breakpoints, [ {language : 'q8asm'} ]);
    const configuration = JSON.parse(entries.get(path.posix.join('extension', language.configuration)));
    assert.equal(configuration.comments.lineComment, ';');
    const grammarEntry = packaged.contributes.grammars.find((g) => g.language === 'q8asm');
    const grammar = JSON.parse(entries.get(path.posix.join('extension', grammarEntry.path)));
    assert.equal(grammar.scopeName, grammarEntry.scopeName);
    const snippetEntry = packaged.contributes.snippets.find((s) => s.language === 'q8asm');
    const snippets = JSON.parse(entries.get(path.posix.join('extension', snippetEntry.path)));
    assert.ok(Object.keys(snippets).length >= 3);
    for (const [name, snippet] of Object.entries(snippets)) {
        assert.ok(snippet.prefix && Array.isArray(snippet.body) && snippet.description, name);
    }
});

test('the marlox problem matcher is contributed', () => {
    const matcher = packaged.contributes.problemMatchers.find((m) => m.name === 'marlox');
    assert.equal(matcher.fileLocation, 'absolute');
    assert.deepEqual(
        [ matcher.pattern.file, matcher.pattern.line, matcher.pattern.severity, matcher.pattern.message ],
        [ 1, 2, 3, 4 ]);
});

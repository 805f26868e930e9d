// The extension's marlox problem matcher, applied as the editor applies it, to what the built marlox
// prints for a broken source with an INCLUDE'd file: each located message becomes a problem with the
// right file, line, severity and text; the messages without a file ("(0) : error : ...") make none.
// Usage: node vscode_problem_matcher.test.js EXTENSION_FOLDER MARLOX
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {extensionFolder} = require('./vscode_support');

const folder = extensionFolder(process.argv[2]);
const marlox = path.resolve(process.argv[3] || '');
const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'marlox');

// The editor reads the pattern as a JavaScript regular expression, line by line.
function problemsOf(output) {
    const pattern = new RegExp(matcher.pattern.regexp);
    const problems = [];
    for (const line of output.split(/\r?\n/)) {
        const match = pattern.exec(line);
        if (match) {
            problems.push({
                file : match[matcher.pattern.file],
                line : Number(match[matcher.pattern.line]),
                severity : match[matcher.pattern.severity],
                message : match[matcher.pattern.message],
            });
        }
    }
    return problems;
}

const BROKEN = [
    '; broken.asm: one mistake of each kind on known lines',
    '        cpu     89601',
    'start:  mov     a, [1',
    '        blah    a',
    '        include "lib.inc"',
    '        jmp     nowhere',
    '        ifdef   NEVER',
    '',
].join('\n');
const LIBRARY = [
    '; lib.inc',
    '        error   "library : not ready"',
    '        mov     a, 0x10',
].join('\n');

function assembleBroken() {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'q8-matcher-'));
    fs.writeFileSync(path.join(work, 'broken.asm'), BROKEN);
    fs.writeFileSync(path.join(work, 'lib.inc'), LIBRARY);
    // As the documented task runs it: from the source's folder, so that INCLUDE names resolve.
    const run = childProcess.spawnSync(marlox, [ '-s', 'broken.asm' ], {cwd : work, encoding : 'utf8'});
    return {work, run};
}

test('marlox messages on a broken source become problems at their file and line', (t) => {
    const {work, run} = assembleBroken();
    t.after(() => fs.rmSync(work, {recursive : true, force : true}));
    assert.equal(run.error, undefined, `${marlox} did not run: ${run.error}`);
    assert.notEqual(run.status, 0, 'marlox accepted the broken source');
    const source = fs.realpathSync(path.join(work, 'broken.asm'));
    const library = fs.realpathSync(path.join(work, 'lib.inc'));
    const problems = problemsOf(run.stderr);
    for (const problem of problems) {
        assert.ok(path.isAbsolute(problem.file) && fs.existsSync(problem.file),
                  `problem file "${problem.file}" is not an existing absolute path (fileLocation absolute)`);
        problem.file = fs.realpathSync(problem.file);
    }
    const expected = [
        [ source, 3, 'warning', "Missing punctuation ']'" ],
        [ source, 4, 'warning', "Illegal or unknown instruction 'blah'." ],
        [ library, 2, 'error', 'ERROR DIRECTIVE : library : not ready' ],
        [ library, 3, 'warning', "Unable to resolve operand '0x10'" ],
        [ source, 6, 'warning', "Unable to resolve operand 'nowhere'" ],
    ];
    for (const [file, line, severity, message] of expected) {
        assert.ok(problems.some((p) => p.file === file && p.line === line && p.severity === severity &&
                                       p.message === message),
                  `no problem ${path.basename(file)}:${line} ${severity} "${message}" in\n${run.stderr}`);
    }
    // Every located message is a problem; the end-of-run check without a file is none.
    const located = run.stderr.split('\n').filter((l) => /^.+\(\d+\) : (warning|error) : /.test(l));
    assert.equal(problems.length, located.length, run.stderr);
    assert.match(run.stderr, /^\(0\) : error : Missing ENDIF Directive$/m);
    assert.ok(!problems.some((p) => p.message === 'Missing ENDIF Directive'));
});

test('the severities are the ones the editor knows', () => {
    assert.deepEqual(problemsOf('/p/a.asm(7) : warning : w\n/p/a.asm(8) : error : e\n(0) : error : x\n')
                         .map((p) => [p.file, p.line, p.severity, p.message]),
                     [ [ '/p/a.asm', 7, 'warning', 'w' ], [ '/p/a.asm', 8, 'error', 'e' ] ]);
});

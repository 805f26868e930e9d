// The q8asm grammar, run by the tokenizer the editor itself uses: every line of the examples tokenises
// without an "invalid" scope, with labels, mnemonics, numbers and comments scoped as such; a table of
// lines pins the scope of each language element; every mnemonic of the opcode table and every keyword
// of the assembler's statement table is known to the grammar, so the two cannot drift apart.
// Usage: node vscode_grammar.test.js EXTENSION_FOLDER SOURCE_FOLDER
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const {extensionFolder, requireDevPackage, devPackagePath} = require('./vscode_support');

const folder = extensionFolder(process.argv[2]);
const sourceFolder = path.resolve(process.argv[3] || '');
const textmate = requireDevPackage(folder, 'vscode-textmate');
const oniguruma = requireDevPackage(folder, 'vscode-oniguruma');

// The mnemonics of the opcode table (isa/opcode_table.cpp) and the keywords of the statement table.
const MNEMONICS = new Set([
    ...fs.readFileSync(path.join(sourceFolder, 'isa', 'opcode_table.cpp'), 'utf8')
        .matchAll(/(?:set|arithmetic|address_form)\(t, 0x[0-9A-F]+, "([A-Z]+)"/g)
].map((m) => m[1]));
const KEYWORDS = new Set([
    ...fs.readFileSync(path.join(sourceFolder, 'assembler', 'statement.cpp'), 'utf8')
        .matchAll(/(?:\{"|matchKeyword\(")([a-z]+)", Delimiter::/g)
].map((m) => m[1]));

async function loadGrammar() {
    const wasm = fs.readFileSync(devPackagePath(folder, 'vscode-oniguruma/release/onig.wasm'));
    await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
    const registry = new textmate.Registry({
        onigLib : Promise.resolve({
            createOnigScanner : (patterns) => new oniguruma.OnigScanner(patterns),
            createOnigString : (text) => new oniguruma.OnigString(text),
        }),
        loadGrammar : async (scopeName) => {
            const file = path.join(folder, 'syntaxes', 'q8asm.tmLanguage.json');
            return scopeName === 'source.q8asm'
                       ? textmate.parseRawGrammar(fs.readFileSync(file, 'utf8'), file)
                       : null;
        },
    });
    return registry.loadGrammar('source.q8asm');
}

// Each token of a line as [text, innermost scope].
function tokenise(grammar, line) {
    const {tokens} = grammar.tokenizeLine(line, textmate.INITIAL);
    return tokens.map((t) => [line.substring(t.startIndex, t.endIndex), t.scopes[t.scopes.length - 1]]);
}

function scopeOf(tokens, text) {
    const found = tokens.find(([ tokenText ]) => tokenText === text);
    assert.ok(found, `no token "${text}" in ${JSON.stringify(tokens)}`);
    return found[1];
}

const grammarPromise = loadGrammar();

test('every line of the examples tokenises without an invalid scope, elements scoped', async () => {
    const grammar = await grammarPromise;
    const examples = path.join(sourceFolder, 'examples');
    const files = fs.readdirSync(examples).filter((f) => /\.(asm|inc)$/.test(f)).sort();
    assert.ok(files.length >= 7, `only ${files.length} examples found in ${examples}`);
    const seen = {label : 0, mnemonic : 0, number : 0, comment : 0};
    for (const file of files) {
        let ruleStack = textmate.INITIAL;
        fs.readFileSync(path.join(examples, file), 'utf8').split('\n').forEach((line, index) => {
            const where = `${file}:${index + 1}: ${line}`;
            const result = grammar.tokenizeLine(line, ruleStack);
            ruleStack = result.ruleStack;
            const tokens = result.tokens.map((t) => [line.substring(t.startIndex, t.endIndex), t.scopes]);
            for (const [text, scopes] of tokens) {
                assert.ok(!scopes.some((s) => s.includes('invalid')), `${where}: "${text}" is ${scopes}`);
            }
            const scopeAt = (column) => {
                const token = result.tokens.find((t) => t.startIndex <= column && column < t.endIndex);
                return token.scopes.join(' ');
            };
            // The checks below find the elements with plain patterns, apart from the grammar.
            const code = line.replace(/;.*$/, '');
            const label = /^\s*([A-Za-z0-9_#.]+)\s*:/.exec(code);
            if (label) {
                assert.match(scopeAt(line.indexOf(label[1])), /entity\.name\./, `${where}: label`);
                ++seen.label;
            }
            const comment = line.indexOf(';');
            if (comment >= 0 && !/["']/.test(line.slice(0, comment))) {
                assert.match(scopeAt(comment), /comment\.line/, `${where}: comment`);
                assert.match(scopeAt(line.length - 1), /comment\.line/, `${where}: comment end`);
                ++seen.comment;
            }
            const operation = /^(?:\s*[A-Za-z0-9_#.]+\s*:)?\s+([A-Za-z]+)(?=\s|$)/.exec(code);
            if (operation && MNEMONICS.has(operation[1].toUpperCase())) {
                assert.match(scopeAt(code.indexOf(operation[1], label ? label.index + label[0].length : 0)),
                             /keyword\.\w+\.mnemonic/, `${where}: mnemonic`);
                ++seen.mnemonic;
            }
            for (const number of code.matchAll(
                     /(?<![A-Za-z0-9_#.])[0-9][0-9A-Fa-f]*[hHbBdD]?(?![A-Za-z0-9_#.])/g)) {
                assert.match(scopeAt(number.index), /constant\.numeric\./, `${where}: number ${number[0]}`);
                ++seen.number;
            }
        });
    }
    for (const [element, count] of Object.entries(seen)) {
        assert.ok(count >= 10, `only ${count} ${element}s checked in the examples`);
    }
});

// [line, [[token text, scope the innermost scope starts with], ...]]
const CASES = [
    [
        'loop:   call    bump',
        [
            [ 'loop', 'entity.name.function.label' ], [ ':', 'punctuation.separator.label' ],
            [ 'call', 'keyword.control.mnemonic' ], [ 'bump', 'variable.other.symbol' ]
        ]
    ],
    [
        '        mov     a, [count]      ; read it',
        [
            [ 'mov', 'keyword.other.mnemonic' ], [ 'a', 'variable.language.register' ],
            [ '[', 'punctuation.definition.bracket.square' ], [ 'count', 'variable.other.symbol' ],
            [ '; read it', 'comment.line.semicolon' ]
        ]
    ],
    [
        'LIMIT:  equ     10',
        [
            [ 'LIMIT', 'entity.name.constant' ], [ 'equ', 'keyword.other.directive' ],
            [ '10', 'constant.numeric.decimal' ]
        ]
    ],
    [
        '        xor     a, 0FFh // flip',
        [ [ '0FFh', 'constant.numeric.hex' ], [ '// flip', 'comment.line.double-slash' ] ]
    ],
    [ '        and     a, 1010b', [ [ '1010b', 'constant.numeric.binary' ] ] ],
    [ '        add     a, 255d', [ [ '255d', 'constant.numeric.decimal' ] ] ],
    [
        '        ADD     A, 0bh',
        [
            [ 'ADD', 'keyword.other.mnemonic' ], [ 'A', 'variable.language.register' ],
            [ '0bh', 'constant.numeric.hex' ]
        ]
    ],
    [ '        ds      "a;b"', [ [ 'ds', 'keyword.other.directive' ], [ 'a;b', 'string.quoted.double' ] ] ],
    [
        '        db      \';\', \'\\\'\'',
        [ [ "';'", 'constant.character' ], [ "'\\''", 'constant.character' ] ]
    ],
    [
        '        mov     [x+RESULT], a',
        [
            [ 'x', 'variable.language.register' ], [ '+', 'keyword.operator' ],
            [ 'RESULT', 'variable.other.symbol' ]
        ]
    ],
    [
        '        swap    a, dsp',
        [ [ 'swap', 'keyword.other.mnemonic' ], [ 'dsp', 'variable.language.register' ] ]
    ],
    [ '        mov     psp, a', [ [ 'psp', 'variable.language.register' ] ] ],
    [ '        jmp     $', [ [ 'jmp', 'keyword.control.mnemonic' ], [ '$', 'variable.language.location' ] ] ],
    [ '        mov     a, <(table+1) >> 2', [ [ '<', 'keyword.operator' ], [ '>>', 'keyword.operator' ] ] ],
    [
        '.next:  inc     [x+table]',
        [ [ '.next', 'entity.name.function.label' ], [ 'inc', 'keyword.other.mnemonic' ] ]
    ],
    [ 'again#1: dec    x', [ [ 'again#1', 'entity.name.function.label' ] ] ],
    [
        '        macro   add16 dest, constant',
        [ [ 'macro', 'keyword.other.directive.macro' ], [ 'add16', 'entity.name.function.macro' ] ]
    ],
    [ '        endm', [ [ 'endm', 'keyword.other.directive' ] ] ],
    [
        '        clear16 sum',
        [ [ 'clear16', 'entity.name.function.macro.call' ], [ 'sum', 'variable.other.symbol' ] ]
    ],
    [
        'start:  store   total, 34h',
        [ [ 'start', 'entity.name.function.label' ], [ 'store', 'entity.name.function.macro.call' ] ]
    ],
    [ '        ifdef   BCPU', [ [ 'ifdef', 'keyword.control.directive.conditional' ] ] ],
    [
        '        include "sum_lib.inc"',
        [ [ 'include', 'keyword.other.directive' ], [ 'sum_lib.inc', 'string.quoted.double' ] ]
    ],
    [
        '        dseg    save',
        [ [ 'dseg', 'keyword.other.directive' ], [ 'save', 'keyword.other.directive' ] ]
    ],
    [ 'done:   halt', [ [ 'halt', 'keyword.control.mnemonic' ] ] ],
    // What the assembler does not take is marked, so the examples' check above means something.
    [ '        mov     a, 0x10', [ [ '0x10', 'invalid.illegal.number' ] ] ],
    [ '        mov     a, @1', [ [ '@', 'invalid.illegal.character' ] ] ],
    [ '        db      \'A', [ [ "'A", 'invalid.illegal' ] ] ],
];

test('a table of lines: each element gets its scope', async () => {
    const grammar = await grammarPromise;
    for (const [line, expected] of CASES) {
        const tokens = tokenise(grammar, line);
        for (const [text, scope] of expected) {
            const actual = scopeOf(tokens, text);
            assert.ok(actual.startsWith(scope), `${line}: "${text}" is ${actual}, expected ${scope}`);
        }
    }
});

test('every mnemonic of the opcode table and every assembler keyword is known to the grammar', async () => {
    const grammar = await grammarPromise;
    assert.ok(MNEMONICS.size >= 38, `only ${MNEMONICS.size} mnemonics read from the opcode table`);
    assert.ok(KEYWORDS.size >= 20, `only ${KEYWORDS.size} keywords read from the statement table`);
    for (const mnemonic of MNEMONICS) {
        for (const spelling of [mnemonic, mnemonic.toLowerCase()]) {
            const scope = scopeOf(tokenise(grammar, `        ${spelling}`), spelling);
            assert.match(scope, /^keyword\.\w+\.mnemonic\./, spelling);
        }
    }
    for (const keyword of KEYWORDS) {
        const scope = scopeOf(tokenise(grammar, `        ${keyword}`), keyword);
        assert.match(scope, /^keyword\.\w+\.directive/, keyword);
    }
});

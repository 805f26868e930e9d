// nimbrel --dap through the Debug Adapter Protocol's published test client (DebugClient). Each test
// works in a scratch copy of the examples, so the .asm launches assemble there. Every wait is on a
// protocol event, a response or a process exit; the client's own time limits only turn a hang into a
// failure.
'use strict';

const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const NIMBREL = process.env.NIMBREL;
const EXAMPLES = process.env.Q8_EXAMPLES;
const FIXTURES = process.env.Q8_DAP_FIXTURES;
// Generous: the machine running the suite may be loaded; a hang still fails.
const LIMIT_MS = 60000;

function scratchFolder() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'q8-dap-'));
    for (const name of ['counter.asm', 'sum.asm', 'sum_lib.inc', 'blink.asm', 'pin_counter.asm', 'pin_counter.stim']) {
        fs.copyFileSync(path.join(EXAMPLES, name), path.join(folder, name));
    }
    for (const name of fs.readdirSync(FIXTURES)) {
        fs.copyFileSync(path.join(FIXTURES, name), path.join(folder, name));
    }
    return folder;
}

// Starts the request and the wait for the event together, so an event sent with the response is not
// missed.
async function requestAndEvent(client, request, event) {
    const [response, seen] = await Promise.all([request(), client.waitForEvent(event, LIMIT_MS)]);
    return { response, event: seen };
}

async function topFrame(client) {
    const trace = await client.stackTraceRequest({ threadId: 1 });
    return trace.body.stackFrames;
}

// Launches the program stopped on its entry.
async function launchStopped(client, program) {
    const stopped = client.waitForEvent('stopped', LIMIT_MS);
    await Promise.all([
        client.waitForEvent('initialized', LIMIT_MS).then(() => client.configurationDoneRequest()),
        client.launch({ program, stopOnEntry: true }),
    ]);
    return stopped;
}

async function setLineBreakpoint(client, file, line) {
    const response = await client.setBreakpointsRequest({ source: { path: file }, breakpoints: [{ line }] });
    return response.body.breakpoints[0];
}

function registers(variables) {
    const values = {};
    for (const each of variables) {
        values[each.name] = each.value;
    }
    return values;
}

describe('nimbrel --dap', function () {
    this.timeout(LIMIT_MS * 2);
    let client;
    let folder;
    let counter;

    beforeEach(async function () {
        assert.ok(NIMBREL, 'NIMBREL names the program under test');
        folder = scratchFolder();
        counter = path.join(folder, 'counter.asm');
        client = new DebugClient(NIMBREL, '--dap', 'q8', { cwd: folder });
        client.defaultTimeout = LIMIT_MS;
        await client.start();
    });

    afterEach(async function () {
        await client.stop();
        fs.rmSync(folder, { recursive: true, force: true });
    });

    it('launches on SIM and stops on entry at the first line of code', async function () {
        const stopped = await launchStopped(client, counter);
        assert.equal(stopped.body.reason, 'entry');
        const frames = await topFrame(client);
        assert.equal(frames.length, 1);
        assert.equal(frames[0].line, 14);
        assert.equal(frames[0].name, 'start');
        assert.equal(frames[0].source.path, counter);
        const threads = await client.threadsRequest();
        assert.deepEqual(threads.body.threads.map((t) => t.id), [1]);
    });

    it('hits a source breakpoint with the right stack frames and lines', async function () {
        // Line 28 is empty and 27 a comment: the breakpoint moves to "bump: push a" on line 29.
        await client.hitBreakpoint({ program: counter }, { path: counter, line: 29 });
        const frames = await topFrame(client);
        assert.deepEqual(frames.map((f) => [f.name, f.line]), [['bump', 29], ['loop', 21]]);
        assert.equal(frames[1].source.path, counter);
    });

    it('moves a breakpoint on a line without code to the next line with code', async function () {
        await launchStopped(client, counter);
        const response = await client.setBreakpointsRequest({
            source: { path: counter }, breakpoints: [{ line: 27 }, { line: 200 }] });
        const [moved, beyond] = response.body.breakpoints;
        assert.equal(moved.verified, true);
        assert.equal(moved.line, 29);
        assert.equal(beyond.verified, false);
        const hit = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(hit.event.body.reason, 'breakpoint');
        assert.deepEqual(hit.event.body.hitBreakpointIds, [moved.id]);
        assert.equal((await topFrame(client))[0].line, 29);
        // An empty list for the file clears its breakpoints: the program runs on to its HALT.
        await client.setBreakpointsRequest({ source: { path: counter }, breakpoints: [] });
        const end = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(end.event.body.reason, 'exception');
    });

    it('runs the timer blink example to a breakpoint in its interrupt handler, the interrupt as a frame', async function () {
        const blink = path.join(folder, 'blink.asm');
        // Line 49 is the overflow handler's first instruction; the timer's overflow interrupt takes the
        // target there from the wait loop (lines 40-42).
        await client.hitBreakpoint({ program: blink }, { path: blink, line: 49 });
        const frames = await topFrame(client);
        assert.equal(frames.length, 2);
        assert.deepEqual([frames[0].name, frames[0].line], ['overflow', 49]);
        assert.match(frames[1].name, /^wait(\+\d+)? \[interrupt: timer\]$/);
        assert.ok(frames[1].line >= 40 && frames[1].line <= 42, `interrupted at line ${frames[1].line}`);
        assert.equal(frames[1].source.path, blink);
        // Each run takes the next overflow: the handler has counted one toggle more.
        const before = await client.evaluateRequest({ expression: 'toggles', context: 'watch' });
        const again = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(again.event.body.reason, 'breakpoint');
        const after = await client.evaluateRequest({ expression: 'toggles', context: 'watch' });
        assert.notEqual(after.body.result, before.body.result);
        // A breakpoint on the overflow's vector (line 23): the stop names the interrupt just taken, in the
        // event and the output.
        await client.setBreakpointsRequest({ source: { path: blink }, breakpoints: [{ line: 23 }] });
        // The adapter sends the output before the stopped event, on the same stream.
        const said = [];
        client.on('output', (event) => said.push(event.body.output));
        const entry = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(entry.event.body.reason, 'breakpoint');
        assert.equal(entry.event.body.description, 'interrupt: timer');
        assert.ok(said.some((text) => /the target stopped on the entry of the interrupt: timer/.test(text)), said.join(''));
        assert.equal((await topFrame(client))[0].line, 23);
    });

    it('runs the pin counter example on its stimulus file, started from the REPL, to its HALT', async function () {
        const pins = path.join(folder, 'pin_counter.asm');
        await launchStopped(client, pins);
        const armed = await client.evaluateRequest({ expression: 'xstimulus pin_counter.stim', context: 'repl' });
        assert.match(armed.body.result, /9 changes/);
        const end = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(end.event.body.reason, 'exception');
        assert.match(end.event.body.description, /HALT at .* done \(pin_counter\.asm:\d+\)/);
        const edges = await client.evaluateRequest({ expression: 'edges', context: 'watch' });
        assert.equal(edges.body.result, '0x08');
        const level = await client.evaluateRequest({ expression: 'level', context: 'watch' });
        assert.equal(level.body.result, '0xFD');
    });

    // Line 22 (mov a, [count]) runs once after each call of bump, with count 1 to 10.
    async function countAtNextStop() {
        const hit = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(hit.event.body.reason, 'breakpoint');
        const value = await client.evaluateRequest({ expression: 'count', context: 'watch' });
        return value.body.result;
    }

    it('stops on a conditional breakpoint only where its condition holds', async function () {
        await launchStopped(client, counter);
        const response = await client.setBreakpointsRequest({
            source: { path: counter }, breakpoints: [{ line: 22, condition: '[count] == 6 && A == 5' }] });
        assert.equal(response.body.breakpoints[0].verified, true);
        assert.equal(await countAtNextStop(), '0x06');
        const bad = await client.setBreakpointsRequest({
            source: { path: counter }, breakpoints: [{ line: 22, condition: '[count] == (1' }] });
        assert.equal(bad.body.breakpoints[0].verified, false);
        assert.match(bad.body.breakpoints[0].message, /^condition: column 14: "\)" expected/);
    });

    it('stops on a hit-count breakpoint at the hit it names', async function () {
        await launchStopped(client, counter);
        await client.setBreakpointsRequest({
            source: { path: counter }, breakpoints: [{ line: 22, hitCondition: '= 3' }] });
        assert.equal(await countAtNextStop(), '0x03');
        await client.setBreakpointsRequest({
            source: { path: counter }, breakpoints: [{ line: 22, hitCondition: '% 4' }] });
        assert.equal(await countAtNextStop(), '0x07');
    });

    it('prints a logpoint\'s message in the debug console and does not stop there', async function () {
        await launchStopped(client, counter);
        await client.setBreakpointsRequest({
            source: { path: counter },
            breakpoints: [{ line: 29, logMessage: 'bump with count {[count]}' }, { line: 22, condition: '[count] == 2' }] });
        const logged = [];
        client.on('output', (event) => {
            if (event.body.output.startsWith('bump')) {
                logged.push([event.body.category, event.body.output]);
            }
        });
        assert.equal(await countAtNextStop(), '0x02');
        assert.deepEqual(logged, [['console', 'bump with count 0\n'], ['console', 'bump with count 1\n']]);
    });

    it('stops on a breakpoint in an INCLUDEd file', async function () {
        const sum = path.join(folder, 'sum.asm');
        const library = path.join(folder, 'sum_lib.inc');
        await client.hitBreakpoint({ program: sum }, { path: library, line: 7 });
        const frames = await topFrame(client);
        assert.equal(frames[0].source.path, library);
        assert.equal(frames[1].source.path, sum);
        assert.equal(frames[1].line, 25);
    });

    it('steps over a CALL', async function () {
        await client.hitBreakpoint({ program: counter }, { path: counter, line: 21 });
        const step = await requestAndEvent(client, () => client.nextRequest({ threadId: 1 }), 'stopped');
        assert.equal(step.event.body.reason, 'step');
        const frames = await topFrame(client);
        assert.equal(frames.length, 1);
        assert.equal(frames[0].line, 22);
        // The subroutine ran once: both counters are 1.
        const count = await client.evaluateRequest({ expression: 'count', context: 'watch' });
        assert.equal(count.body.result, '0x01');
    });

    it('steps into a subroutine and out of it again', async function () {
        await client.hitBreakpoint({ program: counter }, { path: counter, line: 21 });
        const into = await requestAndEvent(client, () => client.stepInRequest({ threadId: 1 }), 'stopped');
        assert.equal(into.event.body.reason, 'step');
        let frames = await topFrame(client);
        assert.deepEqual(frames.map((f) => f.line), [29, 21]);
        const out = await requestAndEvent(client, () => client.stepOutRequest({ threadId: 1 }), 'stopped');
        assert.equal(out.event.body.reason, 'step');
        frames = await topFrame(client);
        assert.deepEqual(frames.map((f) => f.line), [22]);
    });

    it('shows the registers with decoded flags after a step', async function () {
        await launchStopped(client, counter);
        // mov a, 0E0h; mov psp, a
        for (let i = 0; i < 2; ++i) {
            await requestAndEvent(client, () => client.nextRequest({ threadId: 1 }), 'stopped');
        }
        const scopes = await client.scopesRequest({ frameId: (await topFrame(client))[0].id });
        const scope = scopes.body.scopes.find((s) => s.name === 'Registers');
        const variables = await client.variablesRequest({ variablesReference: scope.variablesReference });
        const values = registers(variables.body.variables);
        assert.equal(values.A, '0xE0');
        assert.equal(values.PSP, '0xE0');
        assert.equal(values.PC, '0x0003');
        const flags = variables.body.variables.find((v) => v.name === 'Flags');
        const bits = await client.variablesRequest({ variablesReference: flags.variablesReference });
        assert.deepEqual(bits.body.variables.map((v) => v.name), ['Z', 'C']);
    });

    it('writes A on the board with setVariable', async function () {
        await launchStopped(client, counter);
        const scopes = await client.scopesRequest({ frameId: (await topFrame(client))[0].id });
        const reference = scopes.body.scopes.find((s) => s.name === 'Registers').variablesReference;
        const written = await client.setVariableRequest({ variablesReference: reference, name: 'A', value: '0x5a' });
        assert.equal(written.body.value, '0x5A');
        // The board's own register line, through the engine's console command.
        const board = await client.evaluateRequest({ expression: 'reg', context: 'repl' });
        assert.match(board.body.result, /A: 0x5a/);
        await assert.rejects(client.setVariableRequest({ variablesReference: reference, name: 'A', value: '0x100' }));
    });

    it('reads RAM with readMemory', async function () {
        await client.hitBreakpoint({ program: counter }, { path: counter, line: 25 });
        const memory = await client.customRequest('readMemory', { memoryReference: 'ram', offset: 0, count: 2 });
        assert.deepEqual([...Buffer.from(memory.body.data, 'base64')], [0x0a, 0x0a]);
        const past = await client.customRequest('readMemory', { memoryReference: 'ram:0xff', count: 4 });
        assert.equal(Buffer.from(past.body.data, 'base64').length, 1);
        assert.equal(past.body.unreadableBytes, 3);
    });

    it('writes RAM with writeMemory and setVariable of a RAM symbol', async function () {
        await launchStopped(client, counter);
        const written = await client.customRequest('writeMemory', {
            memoryReference: 'ram:0x10', offset: 2, data: Buffer.from([1, 2, 3]).toString('base64') });
        assert.equal(written.body.bytesWritten, 3);
        const back = await client.customRequest('readMemory', { memoryReference: 'ram', offset: 0x11, count: 5 });
        assert.deepEqual([...Buffer.from(back.body.data, 'base64')].slice(1), [1, 2, 3, 0]);
        await assert.rejects(client.customRequest('writeMemory', {
            memoryReference: 'ram:0xff', data: Buffer.from([1, 2]).toString('base64') }), /do not fit/);
        const scopes = await client.scopesRequest({ frameId: (await topFrame(client))[0].id });
        const ram = scopes.body.scopes.find((s) => s.name === 'RAM symbols').variablesReference;
        const set = await client.setVariableRequest({ variablesReference: ram, name: 'calls', value: '7' });
        assert.equal(set.body.value, '0x07');
        const symbols = await client.variablesRequest({ variablesReference: ram });
        assert.deepEqual(symbols.body.variables.map((v) => [v.name, v.value]), [['calls', '0x07'], ['count', '0x00']]);
    });

    it('stops on an instruction breakpoint and refuses to step out of the top level', async function () {
        await launchStopped(client, counter);
        await assert.rejects(client.stepOutRequest({ threadId: 1 }), /call stack is empty/);
        const set = await client.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x0012' }] });
        assert.equal(set.body.breakpoints[0].verified, true);
        const hit = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(hit.event.body.reason, 'breakpoint');
        assert.deepEqual(hit.event.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
        assert.equal((await topFrame(client))[0].line, 24);
    });

    it('disassembles around the PC', async function () {
        await client.hitBreakpoint({ program: counter }, { path: counter, line: 21 });
        const pc = (await topFrame(client))[0].instructionPointerReference;
        assert.equal(pc, '0x000C');
        const listing = await client.disassembleRequest({
            memoryReference: pc, instructionOffset: -2, instructionCount: 5, resolveSymbols: true });
        const lines = listing.body.instructions.map((i) => [i.address, i.instruction]);
        assert.deepEqual(lines, [
            ['0x0008', 'MOV [00h],A'],
            ['0x000A', 'MOV [01h],A'],
            ['0x000C', 'CALL bump'],
            ['0x000E', 'MOV A,[00h]'],
            ['0x0010', 'CMP A,0Ah'],
        ]);
        assert.equal(listing.body.instructions[2].line, 21);
    });

    it('stops on a function breakpoint at a label', async function () {
        await launchStopped(client, counter);
        const set = await client.setFunctionBreakpointsRequest({ breakpoints: [{ name: 'bump' }, { name: 'nowhere' }] });
        assert.equal(set.body.breakpoints[0].verified, true);
        assert.equal(set.body.breakpoints[0].line, 29);
        assert.equal(set.body.breakpoints[1].verified, false);
        const hit = await requestAndEvent(client, () => client.continueRequest({ threadId: 1 }), 'stopped');
        assert.equal(hit.event.body.reason, 'breakpoint');
        assert.deepEqual(hit.event.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
        assert.equal((await topFrame(client))[0].line, 29);
    });

    it('evaluates a label, a RAM symbol and an unknown name', async function () {
        await launchStopped(client, counter);
        const label = await client.evaluateRequest({ expression: 'bump', context: 'watch' });
        assert.equal(label.body.result, '0x0017');
        const hover = await client.evaluateRequest({ expression: 'calls', context: 'hover' });
        assert.equal(hover.body.result, '0x00');
        await assert.rejects(client.evaluateRequest({ expression: 'nowhere', context: 'watch' }), /nowhere/);
    });

    it('pauses a tight loop', async function () {
        const spin = path.join(folder, 'spin.asm');
        await Promise.all([
            client.waitForEvent('initialized', LIMIT_MS).then(() => client.configurationDoneRequest()),
            client.launch({ program: spin }),
        ]);
        const paused = await requestAndEvent(client, () => client.pauseRequest({ threadId: 1 }), 'stopped');
        assert.equal(paused.event.body.reason, 'pause');
        const line = (await topFrame(client))[0].line;
        assert.ok(line === 5 || line === 6, `paused in the loop, not on line ${line}`);
    });

    it('follows console commands typed in the REPL', async function () {
        const spin = path.join(folder, 'spin.asm');
        await launchStopped(client, spin);
        const stepped = await requestAndEvent(
            client, () => client.evaluateRequest({ expression: 'stepinto', context: 'repl' }), 'stopped');
        assert.match(stepped.response.body.result, /^stepinto: MOV A,00h, now at 0x0002 spin \(spin\.asm:5\)$/);
        assert.equal(stepped.event.body.reason, 'step');
        const started = await requestAndEvent(
            client, () => client.evaluateRequest({ expression: 'run', context: 'repl' }), 'continued');
        assert.equal(started.event.body.threadId, 1);
        const paused = await requestAndEvent(client, () => client.pauseRequest({ threadId: 1 }), 'stopped');
        assert.equal(paused.event.body.reason, 'pause');
        await assert.rejects(client.evaluateRequest({ expression: 'stepout', context: 'repl' }), /call stack is empty/);
    });

    it('reports HALT as an exception', async function () {
        const stopped = client.waitForEvent('stopped', LIMIT_MS);
        await Promise.all([
            client.waitForEvent('initialized', LIMIT_MS).then(() => client.configurationDoneRequest()),
            client.launch({ program: counter }),
        ]);
        const event = await stopped;
        assert.equal(event.body.reason, 'exception');
        assert.match(event.body.description, /HALT at 0x0014 done \(counter\.asm:25\)/);
        const count = await client.evaluateRequest({ expression: 'count', context: 'watch' });
        assert.equal(count.body.result, '0x0A');
    });

    it('reports an undefined opcode as an exception', async function () {
        const stopped = client.waitForEvent('stopped', LIMIT_MS);
        await Promise.all([
            client.waitForEvent('initialized', LIMIT_MS).then(() => client.configurationDoneRequest()),
            client.launch({ program: path.join(folder, 'bad_opcode.asm') }),
        ]);
        const event = await stopped;
        assert.equal(event.body.reason, 'exception');
        assert.match(event.body.description, /undefined opcode at 0x0002/);
    });

    it('launches an image with its symbols and listing named elsewhere', async function () {
        const marlox = path.join(path.dirname(NIMBREL), 'marlox');
        childProcess.execFileSync(marlox, ['counter.asm', '-s'], { cwd: folder });
        const elsewhere = path.join(folder, 'companions');
        fs.mkdirSync(elsewhere);
        for (const name of ['counter.sym', 'counter.lst']) {
            fs.renameSync(path.join(folder, name), path.join(elsewhere, name));
        }
        const stopped = client.waitForEvent('stopped', LIMIT_MS);
        await Promise.all([
            client.waitForEvent('initialized', LIMIT_MS).then(() => client.configurationDoneRequest()),
            client.launch({ program: path.join(folder, 'counter.hex'), symbols: path.join(elsewhere, 'counter.sym'),
                            listing: path.join(elsewhere, 'counter.lst'), port: 'SIM', baud: 57600,
                            stopOnEntry: true }),
        ]);
        assert.equal((await stopped).body.reason, 'entry');
        // The symbol file's source names are found beside the program, where the assembler ran.
        const frames = await topFrame(client);
        assert.equal(frames[0].source.path, counter);
        const label = await client.evaluateRequest({ expression: 'loop', context: 'watch' });
        assert.equal(label.body.result, '0x000C');
    });

    it('attaches to a board without downloading', async function () {
        const marlox = path.join(path.dirname(NIMBREL), 'marlox');
        childProcess.execFileSync(marlox, ['counter.asm', '-s'], { cwd: folder });
        await client.initializeRequest();
        const initialized = client.waitForEvent('initialized', LIMIT_MS);
        await client.attachRequest({ program: path.join(folder, 'counter.hex'), port: 'SIM' });
        await initialized;
        const stopped = await requestAndEvent(client, () => client.configurationDoneRequest(), 'stopped');
        assert.equal(stopped.event.body.reason, 'pause');
        // Nothing was downloaded: the simulated board's program memory is still blank at "bump".
        const memory = await client.customRequest('readMemory', { memoryReference: 'bump', count: 1 });
        assert.notEqual(Buffer.from(memory.body.data, 'base64')[0], 0x2d);
        const label = await client.evaluateRequest({ expression: 'bump', context: 'watch' });
        assert.equal(label.body.result, '0x0017');
    });

    it('runs without debugging: no stop on entry, no breakpoint on the board, the end of the program ends the session', async function () {
        let stops = 0;
        client.on('stopped', () => { stops += 1; });
        let said = '';
        client.on('output', (event) => { said += event.body.output; });
        const exited = client.waitForEvent('exited', LIMIT_MS);
        const terminated = client.waitForEvent('terminated', LIMIT_MS);
        // Line 29 ("bump") runs ten times before the HALT at "done".
        const [set] = await Promise.all([
            client.waitForEvent('initialized', LIMIT_MS).then(async () => {
                const response = await client.setBreakpointsRequest({ source: { path: counter }, breakpoints: [{ line: 29 }] });
                await client.configurationDoneRequest();
                return response;
            }),
            client.launch({ program: counter, noDebug: true, stopOnEntry: true }),
        ]);
        assert.equal(set.body.breakpoints[0].verified, false);
        assert.match(set.body.breakpoints[0].message, /runs without debugging/);
        assert.equal((await exited).body.exitCode, 0);
        await terminated;
        assert.equal(stops, 0);
        assert.match(said, /the run ended: HALT at 0x0014 done \(counter\.asm:25\)/);
    });

    it('tells an editor that takes them what writes changed: memory and invalidated events', async function () {
        await client.initializeRequest({ adapterID: 'q8', linesStartAt1: true, columnsStartAt1: true, pathFormat: 'path',
                                         supportsInvalidatedEvent: true, supportsMemoryEvent: true });
        const stopped = client.waitForEvent('stopped', LIMIT_MS);
        await Promise.all([
            client.waitForEvent('initialized', LIMIT_MS).then(() => client.configurationDoneRequest()),
            client.launchRequest({ program: counter, stopOnEntry: true }),
        ]);
        await stopped;
        // A memory view on ram:0x10, as the editor opens one.
        await client.customRequest('readMemory', { memoryReference: 'ram:0x10', count: 16 });
        const events = [];
        for (const name of ['memory', 'invalidated']) {
            client.on(name, (event) => events.push([name, event.body]));
        }
        const invalidated = client.waitForEvent('invalidated', LIMIT_MS);
        await client.customRequest('writeMemory', { memoryReference: 'ram:0x12', data: Buffer.from([7]).toString('base64') });
        await invalidated;
        assert.deepEqual(events, [
            ['memory', { memoryReference: 'ram', offset: 0x12, count: 1 }],
            ['memory', { memoryReference: 'ram:0x10', offset: 2, count: 1 }],
            ['invalidated', { areas: ['variables'], threadId: 1 }],
        ]);
        // A console command in the REPL: whatever it wrote, the views and variables refresh.
        events.length = 0;
        const refreshed = client.waitForEvent('invalidated', LIMIT_MS);
        await client.evaluateRequest({ expression: 'memory write data 0x13 9', context: 'repl' });
        await refreshed;
        assert.ok(events.some(([name, body]) => name === 'memory' && body.memoryReference === 'ram:0x10' &&
                                               body.offset <= 3 && body.offset + body.count > 3), JSON.stringify(events));
        const back = await client.customRequest('readMemory', { memoryReference: 'ram:0x12', count: 2 });
        assert.deepEqual([...Buffer.from(back.body.data, 'base64')], [7, 9]);
    });

    it('shows the IO registers by the chip\'s names, each opening the memory view on itself', async function () {
        await launchStopped(client, counter);
        const scopes = await client.scopesRequest({ frameId: (await topFrame(client))[0].id });
        const io = scopes.body.scopes.find((s) => s.name === 'IO registers');
        const variables = (await client.variablesRequest({ variablesReference: io.variablesReference })).body.variables;
        assert.equal(variables.length, io.namedVariables);
        const names = variables.map((v) => v.name);
        // The simulated board carries the default chip, a family B part with 256 bytes of RAM.
        for (const name of ['P0_DATA', 'P3_DATA', 'USB_ADDR', 'FIFO_STATUS', 'CPU_SCR']) {
            assert.ok(names.includes(name), `${name} missing from ${names}`);
        }
        assert.ok(!names.some((name) => /^IO [0-9A-F]{2}h$/.test(name)), names.join());
        const usb = variables.find((v) => v.name === 'USB_ADDR');
        assert.equal(usb.memoryReference, 'io:0x10');
        await client.setVariableRequest({ variablesReference: io.variablesReference, name: 'USB_ADDR', value: '0x2a' });
        const memory = await client.customRequest('readMemory', { memoryReference: usb.memoryReference, count: 1 });
        assert.deepEqual([...Buffer.from(memory.body.data, 'base64')], [0x2a]);
    });

    it('reads memory that starts before its area and disassembles before address 0', async function () {
        await launchStopped(client, counter);
        const memory = await client.customRequest('readMemory', { memoryReference: 'ram:0x00', offset: -16, count: 64 });
        // The data starts at the area's first byte: the 16 bytes before it are skipped.
        assert.equal(memory.body.address, '0x0000');
        assert.equal(Buffer.from(memory.body.data, 'base64').length, 48);
        assert.ok(!memory.body.unreadableBytes);
        const listing = await client.disassembleRequest({ memoryReference: '0x0000', offset: -200, instructionCount: 202 });
        const addresses = listing.body.instructions.map((i) => i.address);
        assert.equal(new Set(addresses).size, 202);
        assert.deepEqual(addresses.slice(0, 2), ['-200', '-199']);
        assert.deepEqual(addresses.slice(199, 201), ['-1', '0x0000']);
    });

    it('answers an unknown request with an error', async function () {
        await assert.rejects(client.customRequest('fly', {}), /unknown request "fly"/);
        await assert.rejects(client.launch({}), /program/);
    });
});

describe('nimbrel --dap with a silent board', function () {
    this.timeout(LIMIT_MS * 2);

    it('ends the launch in an error and an output event, without a hang', async function () {
        // A "board" behind a TCP port that takes the connection and never answers.
        const sockets = [];
        const server = net.createServer((socket) => sockets.push(socket));
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
        const folder = scratchFolder();
        const client = new DebugClient(NIMBREL, '--dap', 'q8', { cwd: folder });
        client.defaultTimeout = LIMIT_MS;
        await client.start();
        try {
            const said = new Promise((resolve) => {
                client.on('output', (event) => {
                    if (/does not answer/.test(event.body.output)) {
                        resolve(event);
                    }
                });
            });
            await assert.rejects(
                client.launch({ program: path.join(folder, 'counter.asm'), port: `tcp://127.0.0.1:${server.address().port}` }),
                /does not answer/);
            const event = await said;
            assert.equal(event.body.category, 'stderr');
        } finally {
            await client.stop();
            for (const socket of sockets) {
                socket.destroy();
            }
            server.close();
            fs.rmSync(folder, { recursive: true, force: true });
        }
    });
});

describe('nimbrel --dap leaves no process behind', function () {
    this.timeout(LIMIT_MS * 2);

    function exited(child) {
        return new Promise((resolve) => {
            if (child.exitCode !== null) {
                resolve(child.exitCode);
            } else {
                child.on('exit', (code) => resolve(code));
            }
        });
    }

    it('exits after disconnect on standard input and output', async function () {
        const folder = scratchFolder();
        const client = new DebugClient(NIMBREL, '--dap', 'q8', { cwd: folder });
        client.defaultTimeout = LIMIT_MS;
        await client.start();
        const adapter = client._adapterProcess;
        const gone = exited(adapter);
        await launchStopped(client, path.join(folder, 'counter.asm'));
        await client.disconnectRequest({});
        assert.equal(await gone, 0);
        assert.throws(() => process.kill(adapter.pid, 0), /ESRCH/);
        fs.rmSync(folder, { recursive: true, force: true });
    });

    it('serves one client on a --dap-socket only this user may open, and removes it', async function () {
        const folder = scratchFolder();
        const socketPath = path.join(folder, 'dap.sock');
        const adapter = childProcess.spawn(NIMBREL, ['--dap-socket', socketPath], { cwd: folder });
        const gone = exited(adapter);
        await new Promise((resolve, reject) => {
            let text = '';
            adapter.stderr.on('data', (data) => {
                text += data.toString();
                if (text.includes(`waiting for a debugger on ${socketPath}`)) {
                    resolve();
                }
            });
            adapter.on('exit', () => reject(new Error(`nimbrel exited before listening: ${text}`)));
        });
        const status = fs.statSync(socketPath);
        assert.ok(status.isSocket());
        assert.equal(status.mode & 0o777, 0o600);
        const client = net.createConnection(socketPath);
        let received = '';
        const answered = (command) => new Promise((resolve) => {
            const look = () => {
                const found = new RegExp(`"command":"${command}"[^}]*"success":true|"success":true[^}]*"command":"${command}"`);
                if (found.test(received)) {
                    client.off('data', onData);
                    resolve();
                }
            };
            const onData = (data) => {
                received += data.toString();
                look();
            };
            client.on('data', onData);
            look();
        });
        const send = (seq, command, args) => {
            const body = JSON.stringify({ seq, type: 'request', command, arguments: args });
            client.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
        };
        await new Promise((resolve) => client.on('connect', resolve));
        send(1, 'initialize', { adapterID: 'q8' });
        await answered('initialize');
        assert.ok(!fs.existsSync(socketPath), 'the socket stays after the editor connected');
        send(2, 'disconnect', {});
        await answered('disconnect');
        client.end();
        assert.equal(await gone, 0);
        fs.rmSync(folder, { recursive: true, force: true });
    });

    it('leaves a file that is no socket alone at the --dap-socket path', async function () {
        const folder = scratchFolder();
        const notSocket = path.join(folder, 'counter.asm');
        const before = fs.readFileSync(notSocket);
        const adapter = childProcess.spawn(NIMBREL, ['--dap-socket', notSocket], { cwd: folder });
        let errors = '';
        adapter.stderr.on('data', (data) => { errors += data.toString(); });
        assert.equal(await exited(adapter), 1);
        assert.match(errors, /exists and is not a socket; it is left alone/);
        assert.deepEqual(fs.readFileSync(notSocket), before);
        fs.rmSync(folder, { recursive: true, force: true });
    });

    it('serves one client on --dap-port and exits after terminate and disconnect', async function () {
        const folder = scratchFolder();
        const adapter = childProcess.spawn(NIMBREL, ['--dap-port', '0'], { cwd: folder });
        const gone = exited(adapter);
        const port = await new Promise((resolve, reject) => {
            let text = '';
            adapter.stderr.on('data', (data) => {
                text += data.toString();
                const found = /waiting for a debugger on 127\.0\.0\.1:(\d+)/.exec(text);
                if (found) {
                    resolve(Number(found[1]));
                }
            });
            adapter.on('exit', () => reject(new Error(`nimbrel exited before listening: ${text}`)));
        });
        const client = new DebugClient(NIMBREL, '--dap', 'q8');
        await client.start(port);
        await launchStopped(client, path.join(folder, 'counter.asm'));
        const terminated = client.waitForEvent('terminated', LIMIT_MS);
        await client.terminateRequest({});
        await terminated;
        await client.disconnectRequest({});
        assert.equal(await gone, 0);
        client.stopAdapter();
        fs.rmSync(folder, { recursive: true, force: true });
    });
});

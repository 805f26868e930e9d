// Shared by the VS Code extension's tests: where the extension lives, its installed development packages
// (from scripts/setup.sh) and a reader for the .vsix archive it packages into.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const {createRequire} = require('module');

function extensionFolder(folder) {
    if (!folder || !fs.existsSync(path.join(folder, 'package.json'))) {
        throw new Error(`no extension folder with a package.json given (got ${folder})`);
    }
    return path.resolve(folder);
}

// The extension's own development packages; a clear word when scripts/setup.sh has not installed them.
function requireDevPackage(folder, name) {
    const local = createRequire(path.join(folder, 'package.json'));
    try {
        return local(name);
    } catch (error) {
        throw new Error(`${name} is not installed in ${folder}/node_modules: run scripts/setup.sh ` +
                        `(it runs npm ci there) (${error.message})`);
    }
}

function devPackagePath(folder, request) {
    const local = createRequire(path.join(folder, 'package.json'));
    try {
        return local.resolve(request);
    } catch (error) {
        throw new Error(`${request} is not installed in ${folder}/node_modules: run scripts/setup.sh ` +
                        `(it runs npm ci there)`);
    }
}

// The entries of a zip archive, name -> contents, from its central directory.
function readZip(file) {
    const data = fs.readFileSync(file);
    let end = -1;
    for (let at = data.length - 22; at >= 0 && at >= data.length - 22 - 65535; --at) {
        if (data.readUInt32LE(at) === 0x06054b50) {
            end = at;
            break;
        }
    }
    if (end < 0) {
        throw new Error(`${file} is not a zip archive (no end of central directory)`);
    }
    const count = data.readUInt16LE(end + 10);
    let at = data.readUInt32LE(end + 16);
    const entries = new Map();
    for (let i = 0; i < count; ++i) {
        if (data.readUInt32LE(at) !== 0x02014b50) {
            throw new Error(`${file}: central directory entry ${i} is damaged`);
        }
        const method = data.readUInt16LE(at + 10);
        const compressedSize = data.readUInt32LE(at + 20);
        const nameLength = data.readUInt16LE(at + 28);
        const extraLength = data.readUInt16LE(at + 30);
        const commentLength = data.readUInt16LE(at + 32);
        const localHeader = data.readUInt32LE(at + 42);
        const name = data.toString('utf8', at + 46, at + 46 + nameLength);
        const start =
            localHeader + 30 + data.readUInt16LE(localHeader + 26) + data.readUInt16LE(localHeader + 28);
        const stored = data.subarray(start, start + compressedSize);
        if (method !== 0 && method !== 8) {
            throw new Error(`${file}: ${name} uses compression method ${method}`);
        }
        entries.set(name, method === 8 ? zlib.inflateRawSync(stored) : Buffer.from(stored));
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

module.exports = {
    extensionFolder,
    requireDevPackage,
    devPackagePath,
    readZip
};

#!/usr/bin/env node
// The compare scenario driven by Node's telnet-client (npm package, version pinned in
// package-lock.json beside this file; bench/compare installs it under the build folder and
// names its node_modules in NODE_PATH).
//
// Usage: telnet_client_peer.js HOST LOGIN PASSWORD_FILE COMMAND COUNT [CAMERAS [PAUSE_MS]]
// Same protocol on stdin/stdout as telnetlib_peer.py (fleet.py): prints READY once app_main's
// prompt is seen, waits for a line, sends COUNT commands (each waiting for "OK>"), prints
// "TIMES <ns> ...", waits for a line, logs out. telnet-client logs in by itself (it answers
// the login and password prompts) and waits for each prompt with exec().
// PAUSE_MS: a timer of that length before each command line, as the library pauses; a
// command's time then starts before its pause, and READY carries the median lateness of ten
// such timers in ns. CAMERAS > 1: that many cameras on consecutive addresses from HOST, all at
// once in the one event loop (Node has one thread for it), each with its own timers.
'use strict';

const fs = require('fs');
const readline = require('readline');
const { setTimeout: sleep } = require('timers/promises');
const { Telnet } = require('telnet-client');

const TIMEOUT_MS = 5000;

function fail(what) {
  process.stderr.write('telnet-client peer: ' + what + '\n');
  process.exit(1);
}

// Lines of stdin, one promise at a time.
const input = readline.createInterface({ input: process.stdin });
const lines = [];
const lineWaiters = [];
input.on('line', (line) => {
  if (lineWaiters.length > 0) lineWaiters.shift()(line);
  else lines.push(line);
});
input.on('close', () => {
  while (lineWaiters.length > 0) lineWaiters.shift()(null);
});
function nextLine() {
  if (lines.length > 0) return Promise.resolve(lines.shift());
  return new Promise((resolve) => lineWaiters.push(resolve));
}

// The i-th address after `first`.
function addressPlus(first, i) {
  const value = first.split('.').reduce((v, part) => v * 256 + Number(part), 0) + i;
  return [24, 16, 8, 0].map((shift) => Math.floor(value / 2 ** shift) % 256).join('.');
}

async function openSession(host, login, password) {
  const session = new Telnet();
  session.on('error', () => {}); // the pending call rejects with the same error
  await session.connect({
    host,
    port: 23,
    username: login,
    password,
    loginPrompt: /login: ?$/,
    passwordPrompt: /Password: ?$/,
    shellPrompt: /~ #/,
    ors: '\r',
    timeout: TIMEOUT_MS,
    execTimeout: TIMEOUT_MS,
  });
  await session.exec('app_main', { shellPrompt: /OK>/ });
  return session;
}

async function closeSession(session) {
  await session.exec('bye', { shellPrompt: /~ #/ });
  const closed = new Promise((resolve) => session.once('close', resolve));
  session.getSocket().write('exit\r');
  await Promise.race([closed, sleep(TIMEOUT_MS)]);
  await session.destroy();
}

// Times (ns) of `count` commands; each starts before its pause.
async function timedCommands(session, command, count, pauseMs) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const start = process.hrtime.bigint();
    if (pauseMs > 0) await sleep(pauseMs);
    await session.exec(command);
    times.push(process.hrtime.bigint() - start);
  }
  return times;
}

async function pauseLatenessNs(pauseMs) {
  const late = [];
  for (let i = 0; i < 10; ++i) {
    const start = process.hrtime.bigint();
    await sleep(pauseMs);
    late.push(Number(process.hrtime.bigint() - start) - pauseMs * 1e6);
  }
  late.sort((a, b) => a - b);
  return Math.round((late[4] + late[5]) / 2);
}

async function main() {
  const argv = process.argv.slice(2);
  if (argv.length < 5) fail('usage: HOST LOGIN PASSWORD_FILE COMMAND COUNT [CAMERAS [PAUSE_MS]]');
  const [host, login, passwordFile, command] = argv;
  const count = Number(argv[4]);
  const cameras = argv.length > 5 ? Number(argv[5]) : 1;
  const pauseMs = argv.length > 6 ? Number(argv[6]) : 0;
  const password = fs.readFileSync(passwordFile, 'latin1').split(/\r?\n/)[0];

  const addresses = Array.from({ length: cameras }, (_, i) => addressPlus(host, i));
  const sessions = await Promise.all(addresses.map((a) => openSession(a, login, password)));
  const late = pauseMs > 0 ? ' ' + (await pauseLatenessNs(pauseMs)) : '';
  process.stdout.write('READY' + late + '\n');
  await nextLine();
  const times = await Promise.all(sessions.map((s) => timedCommands(s, command, count, pauseMs)));
  process.stdout.write('TIMES ' + times.flat().join(' ') + '\n');
  await nextLine();
  await Promise.all(sessions.map(closeSession));
  input.close();
}

main().catch((e) => fail(e && e.message ? e.message : String(e)));

// Forwards the platform interface to the backend, applying the test seam first.
#include "platform/platform.h"

#include "platform/fault_injection.h"
#include "platform/live_objects.h"
#include "platform/native.h"

namespace platform {
namespace {

using faults::Injection;
using faults::Op;

// True when the current call of `op` is faked; the injected last-error value is set.
bool faked(Op op, Injection* injection) {
  if (!faults::take(op, injection)) return false;
  native::setLastError(injection->lastError);
  return true;
}

}  // namespace

Handle createEvent() {
  Injection injection;
  if (faked(Op::CreateEvent, &injection)) {
    if (injection.result == 0) return nullptr;
    Handle event = native::createEvent();
    native::setLastError(injection.lastError);
    return event;
  }
  return native::createEvent();
}

bool setEvent(Handle event) { return native::setEvent(event); }

bool resetEvent(Handle event) {
  Injection injection;
  if (faked(Op::ResetEvent, &injection)) return false;
  return native::resetEvent(event);
}

Handle createMutex() {
  Injection injection;
  if (faked(Op::CreateMutex, &injection)) return nullptr;
  return native::createMutex();
}

bool releaseMutex(Handle mutex) { return native::releaseMutex(mutex); }

bool setEventAndReleaseMutex(Handle event, Handle mutex) {
  return native::setEventAndReleaseMutex(event, mutex);
}

Handle createThread(ThreadProc proc, void* arg) {
  Injection injection;
  if (faked(Op::CreateThread, &injection)) return nullptr;
  return native::createThread(proc, arg);
}

Handle createServiceThread(ThreadProc proc, void* arg) { return native::createThread(proc, arg); }

bool getThreadExitCode(Handle thread, int* exitCode) {
  Injection injection;
  if (faked(Op::GetExitCode, &injection)) return false;
  return native::getThreadExitCode(thread, exitCode);
}

bool terminateThread(Handle thread, int exitCode) {
  Injection injection;
  if (faked(Op::TerminateThread, &injection)) return false;
  return native::terminateThread(thread, exitCode);
}

bool closeHandle(Handle handle) { return native::closeHandle(handle); }

void setCurrentThreadName(const char* name) { native::setCurrentThreadName(name); }

int waitOne(Handle handle, int timeoutMs) {
  Injection injection;
  if (faked(Op::Wait, &injection)) return injection.result;
  return native::waitOne(handle, timeoutMs);
}

int waitAny(const Handle* handles, int count, int timeoutMs) {
  Injection injection;
  if (faked(Op::Wait, &injection)) return injection.result;
  return native::waitAny(handles, count, timeoutMs);
}

int waitAll(const Handle* handles, int count, int timeoutMs) {
  Injection injection;
  if (faked(Op::Wait, &injection)) return injection.result;
  return native::waitAll(handles, count, timeoutMs);
}

int waitOneMicros(Handle handle, int64_t timeoutUs) {
  Injection injection;
  if (faked(Op::Wait, &injection)) return injection.result;
  return native::waitOneMicros(handle, timeoutUs);
}

void sleepMs(int ms) { native::sleepMs(ms); }

unsigned processGeneration() { return native::processGeneration(); }

bool atFork(ForkHandler prepare, ForkHandler parent, ForkHandler child) {
  return native::atFork(prepare, parent, child);
}

LiveObjects liveObjects() {
  LiveObjects live;
  native::countKernelObjects(&live);
  live.sockets = native::liveSockets();
  return live;
}

int lastError() { return native::lastError(); }

void restoreLastError(int value) { native::setLastError(value); }

int environmentVariable(const char* name, char* value, int size) {
  return native::environmentVariable(name, value, size);
}

bool hasDebugOutput() { return native::hasDebugOutput(); }

void debugOutput(const char* text) { native::debugOutput(text); }

Stream streamOpenAppend(const char* path, int64_t* size) {
  return native::streamOpenAppend(path, size);
}

Stream streamStandardError() { return native::streamStandardError(); }

int streamWrite(Stream stream, const void* data, int length, int timeoutMs) {
  return native::streamWrite(stream, data, length, timeoutMs);
}

void streamClose(Stream stream) { native::streamClose(stream); }

void atExit(void (*handler)()) { native::atExit(handler); }

int networkStartup(uint16_t requestedVersion, NetworkInfo* info) {
  Injection injection;
  if (faked(Op::NetworkStartup, &injection)) return injection.result;
  const int result = native::networkStartup(requestedVersion, info);
  if (result == 0 && faked(Op::NetworkVersion, &injection)) {
    info->version = static_cast<uint16_t>(injection.result);
  }
  return result;
}

int networkCleanup() {
  Injection injection;
  if (faked(Op::NetworkCleanup, &injection)) {
    native::networkCleanup();
    native::setLastError(injection.lastError);
    return injection.result;
  }
  return native::networkCleanup();
}

int networkLastError() { return native::networkLastError(); }

uint16_t hostToNetwork16(uint16_t value) { return native::hostToNetwork16(value); }

Socket socketCreate() {
  Injection injection;
  if (faked(Op::SocketCreate, &injection)) return nullptr;
  return native::socketCreate();
}

int socketConnect(Socket socket, const Ipv4Address& address, int timeoutMs) {
  return native::socketConnect(socket, address, timeoutMs);
}

int socketSend(Socket socket, const void* data, int length) {
  Injection injection;
  if (faked(Op::ShortSend, &injection)) {
    const int most = injection.result > 1 ? injection.result : 1;
    return native::socketSend(socket, data, length < most ? length : most);
  }
  return native::socketSend(socket, data, length);
}

int socketRecv(Socket socket, void* buffer, int length) {
  return native::socketRecv(socket, buffer, length);
}

int socketInterrupt(Socket socket) { return native::socketInterrupt(socket); }

void socketClose(Socket socket) { native::socketClose(socket); }

}  // namespace platform

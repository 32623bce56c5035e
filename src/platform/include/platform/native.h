// What each backend (posix/, win32/) implements. platform.cpp wraps these with the test
// seam and the shared last-error bookkeeping; nothing else calls them.
#pragma once

#include "platform/live_objects.h"
#include "platform/platform.h"

namespace platform::native {

Handle createEvent();
bool setEvent(Handle event);
bool resetEvent(Handle event);
Handle createMutex();
bool releaseMutex(Handle mutex);
bool setEventAndReleaseMutex(Handle event, Handle mutex);
Handle createThread(ThreadProc proc, void* arg);
bool getThreadExitCode(Handle thread, int* exitCode);
bool terminateThread(Handle thread, int exitCode);
bool closeHandle(Handle handle);
void setCurrentThreadName(const char* name);
int waitOne(Handle handle, int timeoutMs);
int waitAny(const Handle* handles, int count, int timeoutMs);
int waitAll(const Handle* handles, int count, int timeoutMs);
int waitOneMicros(Handle handle, int64_t timeoutUs);
void sleepMs(int ms);
unsigned processGeneration();
bool atFork(ForkHandler prepare, ForkHandler parent, ForkHandler child);

// The backend's own last-error value of the calling thread, and a way to set it.
int lastError();
void setLastError(int value);

int environmentVariable(const char* name, char* value, int size);
bool hasDebugOutput();
void debugOutput(const char* text);

Stream streamOpenAppend(const char* path, int64_t* size);
Stream streamStandardError();
int streamWrite(Stream stream, const void* data, int length, int timeoutMs);
void streamClose(Stream stream);
void atExit(void (*handler)());

int networkStartup(uint16_t requestedVersion, NetworkInfo* info);
int networkCleanup();
int networkLastError();
uint16_t hostToNetwork16(uint16_t value);

Socket socketCreate();
int socketConnect(Socket socket, const Ipv4Address& address, int timeoutMs);
int socketSend(Socket socket, const void* data, int length);
int socketRecv(Socket socket, void* buffer, int length);
int socketInterrupt(Socket socket);
void socketClose(Socket socket);

// For the test-only count (platform/live_objects.h): fills the kinds the backend knows.
void countKernelObjects(LiveObjects* live);
int liveSockets();

}  // namespace platform::native

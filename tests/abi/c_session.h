#ifndef C_SESSION_H
#define C_SESSION_H
#ifdef __cplusplus
extern "C" {
#endif
/* Connects, runs one command, disconnects; 0 when every step gave what it should. */
int run_c_session(const char* address, const char* login, const char* password, char* report,
                  int reportSize);
#ifdef __cplusplus
}
#endif
#endif

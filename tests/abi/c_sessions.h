#ifndef C_SESSIONS_H
#define C_SESSIONS_H
#ifdef __cplusplus
extern "C" {
#endif
/* Two handle sessions at once, one to each address, from C: connects both, runs a command on
 * each in turn, disconnects one and destroys the other while it is connected; a NULL handle
 * is refused. 0 when every step gave what it should. */
int run_c_sessions(const char* first, const char* second, const char* login, const char* password,
                   char* report, int reportSize);
#ifdef __cplusplus
}
#endif
#endif

// Message texts the library gives, byte for byte, shared by the end-to-end and the
// hostile-camera tables.
#pragma once

inline constexpr const char* kTimeoutText =
    "Error -3: Invalid timeout value.\n"
    "ORVEL_ERROR_ARG_INVALID; Please set a positive integer [millisecond] great or equal to "
    "2000.\n";
inline constexpr const char* kTimeoutOrInfiniteText =
    "Error -3: Invalid timeout value.\n"
    "ORVEL_ERROR_ARG_INVALID; Please set a positive integer [millisecond] great or equal to 2000 "
    "or use winbase.h defined constant \"INFINITE\".\n";
inline constexpr const char* kInvalidCommand =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Camera Command.\n";
inline constexpr const char* kCommandTooLong =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Command line is too long.\n";
inline constexpr const char* kNotReady =
    "Error -14: ORVEL_ERROR_CAMERA_NOT_RDY; Camera Ready Flag is not set. \n"
    "Please make sure _camera_connect(...) is called before using _camera_cmd(...) again.\n";
inline constexpr const char* kPortText =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Telnet Port assigned.\nPlease use port 23\n";
inline constexpr const char* kWsaText =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid WSAStatus Pointer.\n";
inline constexpr const char* kIpText =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Target IP Address.\n";
inline constexpr const char* kLoginText =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Login Entry.\nHas to be a string shorter than 30\n";
inline constexpr const char* kPasswordText =
    "Error -3: ORVEL_ERROR_ARG_INVALID; Invalid Password Entry.\n"
    "Has to be a string shorter than 30\n";
inline constexpr const char* kTimedOut =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; please retry with longer "
    "timeout value.\n";
inline constexpr const char* kPreviousUnfinished =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera has not finished the previous command; please retry "
    "with longer timeout value.\n";
inline constexpr const char* kForceClosed =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera didn't respond in time; Force closed connection.\n";
inline constexpr const char* kForceDisconnected =
    "Error -202: ORVEL_EVNT_TIMEOUT; Camera disconnect didn't respond in time; Force "
    "disconnected.\n";
inline constexpr const char* kConnectClosed =
    "Error -301: ORVEL_THREAD_CON_CLOSED; connection closed by camera, please reconnect.\n"
    "Thread return code: -301\n";
inline constexpr const char* kCommandClosed =
    "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; connection closed by camera, please reconnect.\n"
    "Thread return code: -301\n";
inline constexpr const char* kDisconnectClosed =
    "Error -301: ORVEL_THREAD_CON_CLOSED; please make sure camera connection is not "
    "terminated, or simply reconnect the camera.\n";
inline constexpr const char* kBudgetExceeded =
    "Error -303: ORVEL_THREAD_UNEXPECTED_RETURN; Thread Rx returned, please retry.\n"
    "Thread return code: -302\n";

/* Imports camera_control.dll, a DLL that is not part of Windows: the import check must
 * refuse this program. Never run. */
#include "camera_control.h"

int main(void) {
  char message[CAMERA_MESSAGE_SIZE];
  return _camera_disconnect(0, message, CAMERA_MIN_TIMEOUT_MS) == CAMERA_OK ? 0 : 1;
}

// The ludaro program: runs the application and ends with its result.
#include <unistd.h>

#include <cstdio>

#include "app.h"

int main(int argc, char** argv) {
  ludaro::bind_translations();
  LudaroApp* app = ludaro_app_new();
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  // Workers may still be inside a server call; ending here without static
  // destructors means they never meet a torn-down library.
  std::fflush(nullptr);
  _exit(status);
}

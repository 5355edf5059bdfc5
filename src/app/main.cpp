/*
 * Hands the platform's argument list on and exits with the returned status.
 */
#include "app/run.h"
#include "platform/env.h"

int main(int argc, char** argv) { return app::run(platform::programArgs(argc, argv)); }

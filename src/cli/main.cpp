/*
 * Entry point that hands argc and argv to orlo::cli::Main and returns its status.
 */
#include "cli/cli_main.h"

int main(int argc, char** argv) { return orlo::cli::Main(argc, argv); }

/*
 * Hands the arguments to zelvik::app::Main and returns its exit status.
 */
#include "app/cli.h"

int main(int argc, char** argv) { return zelvik::app::Main(argc, argv); }

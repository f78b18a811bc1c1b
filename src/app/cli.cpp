#include "app/cli.h"
namespace zelvik::app {
int Main(int, char**) { return 0; }
}

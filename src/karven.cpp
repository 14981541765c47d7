// karven: the solver without size limits. The command line lives in karven/app/.
// Output that did not arrive (a full disk) is an error: exit status 1.
#include "io/standardOutput.h"
#include "karven/app/app.h"

int main(int argc, char** argv) { return karven::closeStandardOutput("karven", karven::runApp(argc, argv)); }

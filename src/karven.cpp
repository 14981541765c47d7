// karven: the solver without size limits. The command line lives in karven/app/.
#include "karven/app/app.h"

int main(int argc, char** argv) { return karven::runApp(argc, argv); }

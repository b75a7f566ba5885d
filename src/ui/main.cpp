#include "platform/standard_streams.h"
#include "ui/app.h"

wxIMPLEMENT_APP_NO_MAIN(CApp);

int main(int argc, char** argv)
{
    // Before the toolkit or the log opens anything.
    TakeClosedStandardStreams();
    return wxEntry(argc, argv);
}

#include <csignal>

#include "platform/standard_streams.h"
#include "ui/app.h"

wxIMPLEMENT_APP_NO_MAIN(CApp);

int main(int argc, char** argv)
{
    // Before the toolkit or the log opens anything.
    TakeClosedStandardStreams();
    // A file-size limit (ulimit -f) fails the write that passes it with EFBIG,
    // which a restore reports for that file, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return wxEntry(argc, argv);
}

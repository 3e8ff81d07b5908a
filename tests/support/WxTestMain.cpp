// main() for test programs that load and save images: starts the toolkit's
// non-GUI part and installs the image handlers, as the programs do.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

#include "batch/input/ImageHandlers.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    quillon::InstallImageHandlers();
    return RUN_ALL_TESTS();
}

// main() for test programs that load and save images: starts the toolkit's
// non-GUI part and installs the image handlers, as the program does.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxInitAllImageHandlers();
    return RUN_ALL_TESTS();
}

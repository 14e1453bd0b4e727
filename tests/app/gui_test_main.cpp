// GoogleTest main for the widget tests: they need an application object.
#include "app/application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widget tests run without a display, also when CTest lists them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    nimbra::app::Application app(argc, argv); // the program's own, as in main()
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

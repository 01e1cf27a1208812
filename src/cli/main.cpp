/*
 * Creates the Qt application object, then sets the application identity.
 */
#include "platform/paths.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Paths::initApplicationIdentity();
    return 0;
}

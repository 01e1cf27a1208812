#include "platform/paths.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    Paths::initApplicationIdentity();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quarvel"));
    window.resize(1300, 860);
    window.show();
    return app.exec();
}

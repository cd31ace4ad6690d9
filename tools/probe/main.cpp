// uoculant-probe: diagnostic tool. This first form only knows the offline
// motion check over a folder of JPEG frames.

#include "probe_motion.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString usage = QStringLiteral("usage: uoculant-probe --motion SENSITIVITY [--grid N] [--hold N] [--tinted DIR] --images DIR\n");

    MotionCheckOptions opts;
    bool motion = false;
    QString error;
    if (!ParseMotionOptions(args, opts, motion, error)) {
        err << error << "\n" << usage << MotionUsage();
        return 2;
    }
    if (!motion || opts.ImagesDir.isEmpty() || !args.isEmpty()) {
        if (!args.isEmpty())
            err << "unknown arguments: " << args.join(QLatin1Char(' ')) << "\n";
        err << usage << MotionUsage();
        return 2;
    }
    return RunMotionCheckOnFolder(opts, out, err);
}

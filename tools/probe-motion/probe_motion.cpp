#include "probe_motion.h"

#include "camera/uJpegImage.h"
#include "motion/vs_uMotionDetection.h"

#include <QFile>
#include <QImage>
#include <algorithm>

namespace {

// Large enough for any useful grid, small enough that a typo cannot ask for
// gigabytes of cell tables.
constexpr int kMaxGrid = 1000;

// Removes "--name value" or "--name=value" from args. Returns false when
// the option is absent; a missing value is reported through error.
bool TakeOption(QStringList &args, const QString &name, QString &value, bool &present, QString &error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == name) {
            if (i + 1 >= args.size()) {
                error = name + QStringLiteral(" needs a value");
                args.removeAt(i);
                return false;
            }
            value = args[i + 1];
            args.remove(i, 2);
            present = true;
            return true;
        }
        if (arg.startsWith(name + QLatin1Char('='))) {
            value = arg.mid(name.size() + 1);
            args.removeAt(i);
            present = true;
            return true;
        }
    }
    return false;
}

bool ToInt(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

} // namespace

bool ParseMotionOptions(QStringList &args, MotionCheckOptions &opts, bool &enabled, QString &error)
{
    enabled = false;
    error.clear();
    QString value;
    bool present = false;

    if (TakeOption(args, QStringLiteral("--motion"), value, present, error)) {
        enabled = true;
        // Above 9 is allowed: the detector accepts it, and an operator may
        // want to see that every frame then counts as motion.
        if (!ToInt(value, 0, 100, opts.Sensitivity)) {
            error = QStringLiteral("--motion needs a sensitivity from 0 to 100, not \"%1\"").arg(value);
            return false;
        }
    }
    if (!error.isEmpty())
        return false;

    bool others = false;
    if (TakeOption(args, QStringLiteral("--grid"), value, others, error)
        && !ToInt(value, 1, kMaxGrid, opts.Grid)) {
        error = QStringLiteral("--grid needs a number from 1 to %1, not \"%2\"").arg(kMaxGrid).arg(value);
        return false;
    }
    if (TakeOption(args, QStringLiteral("--hold"), value, others, error)
        && !ToInt(value, 1, 1000000, opts.Hold)) {
        error = QStringLiteral("--hold needs a number of frames above 0, not \"%1\"").arg(value);
        return false;
    }
    if (TakeOption(args, QStringLiteral("--tinted"), value, others, error))
        opts.TintedDir = value;
    if (TakeOption(args, QStringLiteral("--images"), value, others, error))
        opts.ImagesDir = value;
    if (!error.isEmpty())
        return false;
    if (others && !enabled) {
        error = QStringLiteral("--grid, --hold, --tinted and --images need --motion");
        return false;
    }
    return true;
}

QString MotionUsage()
{
    return QStringLiteral(
        "  --motion SENSITIVITY [--grid N] [--hold N] [--tinted DIR] (--images DIR | camera arguments)\n"
        "      runs the motion detector (grid N x N, 20 by default) over the JPEG files of DIR\n"
        "      in name order, or over the camera's stream, and prints per analysed frame\n"
        "      \"INDEX motion|none CELLS\"; --tinted writes every working image as a JPEG.\n");
}

MotionCheck::MotionCheck(const MotionCheckOptions &opts, QTextStream &out)
    : m_detector(std::make_unique<TMED>()), m_out(out)
{
    m_detector->SetColumns(opts.Grid);
    m_detector->SetRows(opts.Grid);
    m_detector->Sensitivity = opts.Sensitivity;
    m_detector->SetHoldFrames(opts.Hold);
    if (!opts.TintedDir.isEmpty()) {
        m_writeTinted = true;
        m_tinted = QDir(opts.TintedDir);
        if (!m_tinted.mkpath(QStringLiteral(".")))
            m_error = QStringLiteral("cannot create %1").arg(opts.TintedDir);
        m_encoder = std::make_unique<TJpegEncoder>();
    }
}

MotionCheck::~MotionCheck() = default;

bool MotionCheck::AnalyseFrame(const QImage &rgb888)
{
    if (rgb888.isNull())
        return true;
    m_detector->ProcessFrame(rgb888);
    const int index = m_index++;
    m_out << index << (m_detector->Motion() ? " motion " : " none ") << m_detector->MarkedCells() << Qt::endl;
    if (!m_writeTinted)
        return true;

    QByteArray jpeg;
    const QString path = m_tinted.filePath(QStringLiteral("%1.jpg").arg(index, 6, 10, QLatin1Char('0')));
    QFile file(path);
    if (!m_encoder->Encode(m_detector->Image(), 90, jpeg) || !file.open(QIODevice::WriteOnly)
        || file.write(jpeg) != jpeg.size() || !file.flush()) {
        m_error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

int RunMotionCheckOnFolder(const MotionCheckOptions &opts, QTextStream &out, QTextStream &err)
{
    const QDir folder(opts.ImagesDir);
    if (opts.ImagesDir.isEmpty() || !folder.exists()) {
        err << "no such folder: " << opts.ImagesDir << Qt::endl;
        return 2;
    }
    QStringList names = folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                                         QDir::Files | QDir::Readable, QDir::NoSort);
    // Plain code-point order, independent of locale and QDir's sort flags.
    std::sort(names.begin(), names.end());
    if (names.isEmpty()) {
        err << "no JPEG files in " << opts.ImagesDir << Qt::endl;
        return 2;
    }

    MotionCheck check(opts, out);
    if (!check.Error().isEmpty()) {
        err << check.Error() << Qt::endl;
        return 2;
    }
    TKqJpegImage decoder;
    int status = 0;
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << name << Qt::endl;
            status = 1;
            continue;
        }
        if (!decoder.LoadFromBytes(file.readAll())) {
            err << "cannot decode " << name << ": " << decoder.LastError() << Qt::endl;
            status = 1;
            continue;
        }
        if (!check.AnalyseFrame(decoder.Bitmap())) {
            err << check.Error() << Qt::endl;
            status = 1;
        }
    }
    return status;
}

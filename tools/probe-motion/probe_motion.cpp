/*
 * Takes the motion options out of the probe's argument list and runs the motion detector over
 * frames, either from a folder of JPEG files or handed in one at a time. parseMotionOptions
 * removes its options from args so that the probe's own parser sees only the rest. MotionCheck
 * sets up one detector from the options and keeps a running frame index across analyseFrame calls.
 * runMotionCheckOnFolder sorts the file names, decodes each file with one JpegDecoder and feeds
 * the bitmaps to a single MotionCheck, so the detector's state carries from one file to the next
 * in name order. Failures are reported as text and status codes, not exceptions.
 */
#include "probe_motion.h"

#include "media/jpeg.h"
#include "motion/motion_detector.h"

#include <QFile>
#include <QImage>
#include <algorithm>

namespace {

// Large enough for any useful grid, small enough that a typo cannot ask for
// gigabytes of cell tables.
constexpr int kMaxGrid = 1000;

// Removes "--name value" or "--name=value" from args. Returns false when
// the option is absent; a missing value is reported through error.
bool takeOption(QStringList &args, const QString &name, QString &value, bool &present, QString &error)
{
    // Only the first occurrence is taken; a repeated option stays in args for the caller's parser
    // to meet.
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == name) {
            // When the name is the last argument, the option is still removed so it is not met
            // again as unknown, and false with error set tells the caller the value is missing.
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
        // The name plus '=' must match, so "--gridx=3" is not taken for "--grid"; "--grid=" yields
        // an empty value, which toInt then rejects.
        if (arg.startsWith(name + QLatin1Char('='))) {
            value = arg.mid(name.size() + 1);
            args.removeAt(i);
            present = true;
            return true;
        }
    }
    return false;
}

bool toInt(const QString &text, int low, int high, int &value)
{
    bool ok = false;
    // Empty or non-numeric text leaves ok false, so one test covers both; the range is inclusive
    // at both ends.
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    value = v;
    return true;
}

} // namespace

bool parseMotionOptions(QStringList &args, MotionCheckOptions &opts, bool &enabled, QString &error)
{
    enabled = false;
    error.clear();
    QString value;
    bool present = false;

    if (takeOption(args, QStringLiteral("--motion"), value, present, error)) {
        enabled = true;
        // Above 9 is allowed: the detector accepts it, and an operator may
        // want to see that every frame then counts as motion.
        if (!toInt(value, 0, 100, opts.sensitivity)) {
            error = QStringLiteral("--motion needs a sensitivity from 0 to 100, not \"%1\"").arg(value);
            return false;
        }
    }
    // A missing --motion value leaves takeOption false with error set, so it is caught here rather
    // than through toInt.
    if (!error.isEmpty())
        return false;

    // others becomes true as soon as any one of the four later options is taken, whatever its
    // value.
    bool others = false;
    if (takeOption(args, QStringLiteral("--grid"), value, others, error) && !toInt(value, 1, kMaxGrid, opts.grid)) {
        error = QStringLiteral("--grid needs a number from 1 to %1, not \"%2\"").arg(kMaxGrid).arg(value);
        return false;
    }
    if (takeOption(args, QStringLiteral("--hold"), value, others, error) && !toInt(value, 1, 1000000, opts.hold)) {
        error = QStringLiteral("--hold needs a number of frames above 0, not \"%1\"").arg(value);
        return false;
    }
    if (takeOption(args, QStringLiteral("--tinted"), value, others, error))
        opts.tintedDir = value;
    if (takeOption(args, QStringLiteral("--images"), value, others, error))
        opts.imagesDir = value;
    // Checked once after all four options, so every one of them is removed from args before a
    // missing value is reported.
    if (!error.isEmpty())
        return false;
    // For example "--grid 10" alone is refused here, although its value is valid.
    if (others && !enabled) {
        error = QStringLiteral("--grid, --hold, --tinted and --images need --motion");
        return false;
    }
    return true;
}

QString motionUsage()
{
    return QStringLiteral(
        "  --motion SENSITIVITY [--grid N] [--hold N] [--tinted DIR] (--images DIR | camera arguments)\n"
        "      runs the motion detector (grid N x N, 20 by default) over the JPEG files of DIR\n"
        "      in name order, or over the camera's stream, and prints per analysed frame\n"
        "      \"INDEX motion|none CELLS\"; --tinted writes every working image as a JPEG.\n");
}

MotionCheck::MotionCheck(const MotionCheckOptions &opts, QTextStream &out)
    : m_detector(std::make_unique<MotionDetector>()), m_out(out)
{
    m_detector->setColumns(opts.grid);
    m_detector->setRows(opts.grid);
    m_detector->sensitivity = opts.sensitivity;
    m_detector->setHoldFrames(opts.hold);
    if (!opts.tintedDir.isEmpty()) {
        m_writeTinted = true;
        m_tinted = QDir(opts.tintedDir);
        // A failed mkpath only records the error; the caller has to check error() before
        // analysing, as runMotionCheckOnFolder does.
        if (!m_tinted.mkpath(QStringLiteral(".")))
            m_error = QStringLiteral("cannot create %1").arg(opts.tintedDir);
        m_encoder = std::make_unique<JpegEncoder>();
    }
}

MotionCheck::~MotionCheck() = default;

bool MotionCheck::analyseFrame(const QImage &rgb888)
{
    // Returning before m_index++ keeps INDEX counting only the frames the detector processed.
    if (rgb888.isNull())
        return true;
    m_detector->processFrame(rgb888);
    const int index = m_index++;
    m_out << index << (m_detector->motion() ? " motion " : " none ") << m_detector->markedCells() << Qt::endl;
    if (!m_writeTinted)
        return true;

    QByteArray jpeg;
    // Six zero-padded digits, so index 42 writes 000042.jpg and name order follows frame order.
    const QString path = m_tinted.filePath(QStringLiteral("%1.jpg").arg(index, 6, 10, QLatin1Char('0')));
    QFile file(path);
    // Encoding the working image at quality 90, opening, a short write or a failed flush each fail
    // the frame; m_error keeps the last such message and later successes do not clear it.
    if (!m_encoder->encode(m_detector->image(), 90, jpeg) || !file.open(QIODevice::WriteOnly)
        || file.write(jpeg) != jpeg.size() || !file.flush()) {
        m_error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

int runMotionCheckOnFolder(const MotionCheckOptions &opts, QTextStream &out, QTextStream &err)
{
    const QDir folder(opts.imagesDir);
    // Tested before exists() because an empty QDir path refers to the current directory.
    if (opts.imagesDir.isEmpty() || !folder.exists()) {
        err << "no such folder: " << opts.imagesDir << Qt::endl;
        return 2;
    }
    QStringList names = folder.entryList(
        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files | QDir::Readable, QDir::NoSort);
    // Plain code-point order, independent of locale and QDir's sort flags.
    std::sort(names.begin(), names.end());
    if (names.isEmpty()) {
        err << "no JPEG files in " << opts.imagesDir << Qt::endl;
        return 2;
    }

    // One MotionCheck for every file, so the detector compares each frame with the ones before it.
    MotionCheck check(opts, out);
    if (!check.error().isEmpty()) {
        err << check.error() << Qt::endl;
        return 2;
    }
    JpegDecoder decoder;
    int status = 0;
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        // A file that cannot be read or decoded is skipped without taking an index, so INDEX can
        // differ from the file's position in names.
        if (!file.open(QIODevice::ReadOnly)) {
            err << "cannot read " << name << Qt::endl;
            status = 1;
            continue;
        }
        if (!decoder.loadFromBytes(file.readAll())) {
            err << "cannot decode " << name << ": " << decoder.lastError() << Qt::endl;
            status = 1;
            continue;
        }
        // The verdict has already been printed; only the tinted write failed.
        if (!check.analyseFrame(decoder.bitmap())) {
            err << check.error() << Qt::endl;
            status = 1;
        }
    }
    return status;
}

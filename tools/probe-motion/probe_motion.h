#pragma once
// Offline motion check of the diagnostic probe: runs the station's motion
// detector over a sequence of frames and prints one verdict per frame, so an
// operator can choose a sensitivity for a scene.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>

class QImage;
class MotionDetector;
class JpegEncoder;

struct MotionCheckOptions {
    int sensitivity = 5;
    int grid = 20; // the station's 20 x 20 grid
    int hold = 1; // the station never changes the detector's hold count
    QString tintedDir;
    QString imagesDir;
};

// Takes --motion SENSITIVITY, --grid N, --hold N, --tinted DIR and --images
// DIR (also as --name=value) out of args and leaves every other argument.
// enabled tells whether --motion was given. Returns false with a message for
// a bad value, or for the other options given without --motion.
bool parseMotionOptions(QStringList &args, MotionCheckOptions &opts, bool &enabled, QString &error);

// Usage lines of the motion mode, for the probe's help text.
QString motionUsage();

class MotionCheck {
public:
    // Creates tintedDir when it is set.
    MotionCheck(const MotionCheckOptions &opts, QTextStream &out);
    ~MotionCheck();
    MotionCheck(const MotionCheck &) = delete;
    MotionCheck &operator=(const MotionCheck &) = delete;

    // Analyses one frame and prints "INDEX motion|none CELLS", INDEX counting
    // analysed frames from 0 and CELLS the cells still marked after it.
    // A null frame is skipped. Returns false when the tinted image could not
    // be written (the verdict is printed anyway); error() tells why.
    bool analyseFrame(const QImage &rgb888);

    int framesAnalysed() const { return m_index; }
    QString error() const { return m_error; }

private:
    std::unique_ptr<MotionDetector> m_detector;
    std::unique_ptr<JpegEncoder> m_encoder;
    QTextStream &m_out;
    QDir m_tinted;
    bool m_writeTinted = false;
    int m_index = 0;
    QString m_error;
};

// Checks the JPEG files (.jpg, .jpeg) of imagesDir in name order. Returns 0
// when every file was analysed, 1 when some could not be read, decoded or
// written, 2 when the folder is missing or holds no JPEG file.
int runMotionCheckOnFolder(const MotionCheckOptions &opts, QTextStream &out, QTextStream &err);

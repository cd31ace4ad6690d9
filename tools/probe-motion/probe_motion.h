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
class TMED;
class TJpegEncoder;

struct MotionCheckOptions {
    int Sensitivity = 5;
    int Grid = 20; // the station's 20 x 20 grid
    int Hold = 1;  // the station never changes the detector's hold count
    QString TintedDir;
    QString ImagesDir;
};

// Takes --motion SENSITIVITY, --grid N, --hold N, --tinted DIR and --images
// DIR (also as --name=value) out of args and leaves every other argument.
// enabled tells whether --motion was given. Returns false with a message for
// a bad value, or for the other options given without --motion.
bool ParseMotionOptions(QStringList &args, MotionCheckOptions &opts, bool &enabled, QString &error);

// Usage lines of the motion mode, for the probe's help text.
QString MotionUsage();

class MotionCheck {
public:
    // Creates TintedDir when it is set.
    MotionCheck(const MotionCheckOptions &opts, QTextStream &out);
    ~MotionCheck();
    MotionCheck(const MotionCheck &) = delete;
    MotionCheck &operator=(const MotionCheck &) = delete;

    // Analyses one frame and prints "INDEX motion|none CELLS", INDEX counting
    // analysed frames from 0 and CELLS the cells still marked after it.
    // A null frame is skipped. Returns false when the tinted image could not
    // be written (the verdict is printed anyway); Error() tells why.
    bool AnalyseFrame(const QImage &rgb888);

    int FramesAnalysed() const { return m_index; }
    QString Error() const { return m_error; }

private:
    std::unique_ptr<TMED> m_detector;
    std::unique_ptr<TJpegEncoder> m_encoder;
    QTextStream &m_out;
    QDir m_tinted;
    bool m_writeTinted = false;
    int m_index = 0;
    QString m_error;
};

// Checks the JPEG files (.jpg, .jpeg) of ImagesDir in name order. Returns 0
// when every file was analysed, 1 when some could not be read, decoded or
// written, 2 when the folder is missing or holds no JPEG file.
int RunMotionCheckOnFolder(const MotionCheckOptions &opts, QTextStream &out, QTextStream &err);

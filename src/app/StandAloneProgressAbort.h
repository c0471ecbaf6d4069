#pragma once
// The small modal window that shows the progress of a final render of image files and offers
// the only way to stop it: an image bar with the current file's path (shortened at its left end
// to the bar's width) and, for a batch, a file bar with "Image k of n"; one Cancel button.
// Escape works like Cancel (and hides the window, as QDialog does).
//
// The save-to-disk delegate wraps it and forwards the render's progress, the batch progress and
// the abort question. Cancel only sets the cancelled flag, which stays set: the render in
// progress stops at its next abort poll (within 33 ms) and the batch ends.
//
// Threads: the dialog lives on the GUI thread. CheckAbort, UpdateProgress and UpdateFileProgress
// may be called from any thread (the final render's driver thread calls them): the cancelled flag
// is atomic, and progress from another thread is shown by the GUI thread, in the order given, on
// its next turn of the event loop (dropped when the dialog is gone by then).

#include "render/ProgressAbortDelegate.h"

#include <QDialog>
#include <QFontMetrics>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

class StandAloneProgressAbort : public QDialog, public ProgressAbortDelegate
{
    Q_OBJECT
    Q_INTERFACES(ProgressAbortDelegate)
public:
    // multipleFiles adds the file bar and its label.
    StandAloneProgressAbort(bool multipleFiles, QWidget* parent);
    ~StandAloneProgressAbort() override;

    bool CheckAbort() override;
    // Image bar := fraction × 100 truncated; image label := text elided at its left end.
    void UpdateProgress(double fraction, const QString& text) override;
    // With the file bar and finished != count: file bar := finished / count × 100 truncated,
    // file label := "Image <finished + 1> of <count>". Otherwise nothing.
    void UpdateFileProgress(int finished, int count) override;

    // The widgets, for tests and screenshots; the file ones are null for a single file.
    QProgressBar* FileProgressBar() const { return m_fileProgressBar; }
    QLabel* FileLabel() const { return m_fileLabel; }
    QProgressBar* ImageProgressBar() const { return m_imageProgressBar; }
    QLabel* ImageLabel() const { return m_imageLabel; }
    QPushButton* CancelButton() const { return m_cancelButton; }

private slots:
    void onCancel();

private:
    void ShowProgress(double fraction, const QString& text);
    void ShowFileProgress(int finished, int count);

private:
    QProgressBar* m_fileProgressBar = nullptr;
    QLabel* m_fileLabel = nullptr;
    QProgressBar* m_imageProgressBar = nullptr;
    QLabel* m_imageLabel = nullptr;
    QFontMetrics m_elisionMetrics;
    std::atomic<bool> m_cancelled{false};
    QPushButton* m_cancelButton = nullptr;
};

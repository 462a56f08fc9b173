// The builder dialog's widgets and behaviour. The dialog only collects the fields and shows
// what the build reports; the build itself is the core's.
#include "ui/builder_dialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "ui/builder_fields.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/fit_labels.h"
#include "ui/folder_drop.h"
#include "ui/progress_text.h"
#include "ui/status_message_box.h"
#include "ui/text/version_rule.h"

namespace kob::ui {

namespace {

// Lays out a fixed-size dialog from a table of controls, then drives builds through the
// BuildRunner member. Pressing "Create KOB" turns the field texts into a request and starts the
// runner, whose signals come back to showProgress() and buildEnded(); the latter restores the
// controls and hands a message to the presenter. setBuilding() switches the controls between idle
// and running. Closing passes through done(), which ends a running build first. Folder drops, on
// the dialog or on a field, meet in acceptFolderDrag().
QWidget* makeControl(const TemplateControl& control, QWidget* parent) {
    switch (control.kind) {
        case ControlKind::pushButton:
            return new QPushButton(QString::fromLatin1(control.text), parent);
        case ControlKind::edit:
            return new QLineEdit(QString::fromLatin1(control.text), parent);
        case ControlKind::label: {
            auto* label = new QLabel(QString::fromLatin1(control.text), parent);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            return label;
        }
    }
    return nullptr;
}

// Returns the widget under its own type, so that creating, naming and placing it fit in one
// expression. The name is what createWidgets() later searches for with findChild().
template <typename Widget>
Widget* placed(Widget* widget, const char* objectName, const QRect& units,
               const DialogUnits& metrics) {
    widget->setObjectName(QString::fromLatin1(objectName));
    widget->setGeometry(metrics.toPixels(units));
    return widget;
}

}  // namespace

// The widgets must exist before the defaults are filled in and the signals connected, as both
// steps use the member pointers that createWidgets() sets.
BuilderDialog::BuilderDialog(const QString& programFolder, QWidget* parent)
    : QDialog(parent), presenter_(showStatusMessage), chosenVersion_(kInitialVersion) {
    setWindowTitle(QString::fromLatin1(kCaption));
    // Close and minimise boxes, no maximise box; with the fixed size, no resizing either.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    createWidgets();
    setDefaults(programFolder);

    connect(createKob_, &QPushButton::clicked, this, &BuilderDialog::createKob);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancelBuild_, &QPushButton::clicked, this, &BuilderDialog::cancelBuild);
    connect(browseSourceFolder_, &QPushButton::clicked, this, &BuilderDialog::browseSourceFolder);
    connect(browseArchiveFile_, &QPushButton::clicked, this, &BuilderDialog::browseArchiveFile);
    connect(&runner_, &BuildRunner::progressed, this, &BuilderDialog::showProgress);
    connect(&runner_, &BuildRunner::finished, this, &BuilderDialog::buildEnded);

    // The dialog opens with the focus on its first control, "Create KOB".
    createKob_->setFocus();
}

BuilderDialog::~BuilderDialog() = default;

void BuilderDialog::createWidgets() {
    // Measured from the dialog's own font, so the window size and the control positions scale
    // together.
    const DialogUnits units = DialogUnits::forFont(fontMetrics());
    setFixedSize(units.toPixels(kDialogUnitsSize));

    QList<QWidget*> templateControls;
    for (const TemplateControl& control : kTemplateControls) {
        templateControls << placed(makeControl(control, this), control.objectName, control.units,
                                   units);
    }
    // Runs while just the template's controls exist, so the Browse buttons and the progress
    // display, added below at fixed places, are not shifted by a widened label.
    fitLabels(templateControls);
    // Each lookup matches both type and object name. A name that differs from the one in
    // kTemplateControls would leave the pointer null, and the code below uses these pointers
    // unchecked.
    createKob_ = findChild<QPushButton*>(QString::fromLatin1(control::createKob));
    close_ = findChild<QPushButton*>(QString::fromLatin1(control::close));
    sourceFolder_ = findChild<QLineEdit*>(QString::fromLatin1(control::sourceFolder));
    archiveFile_ = findChild<QLineEdit*>(QString::fromLatin1(control::archiveFile));
    namePrefix_ = findChild<QLineEdit*>(QString::fromLatin1(control::namePrefix));
    methodString_ = findChild<QLineEdit*>(QString::fromLatin1(control::methodString));
    version_ = findChild<QLineEdit*>(QString::fromLatin1(control::version));

    createKob_->setDefault(true);
    // Digits only, typed or pasted; the prefix takes any text, since its default is "DATA".
    methodString_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), methodString_));

    browseSourceFolder_ = placed(new QPushButton(QStringLiteral("Browse..."), this),
                                 control::browseSourceFolder, kBrowseSourceFolderUnits, units);
    browseArchiveFile_ = placed(new QPushButton(QStringLiteral("Browse..."), this),
                                control::browseArchiveFile, kBrowseArchiveFileUnits, units);
    buildProgress_ =
        placed(new QProgressBar(this), control::buildProgress, kBuildProgressUnits, units);
    buildStatus_ = placed(new QLabel(this), control::buildStatus, kBuildStatusUnits, units);
    cancelBuild_ = placed(new QPushButton(QStringLiteral("Cancel"), this), control::cancelBuild,
                          kCancelBuildUnits, units);
    buildStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    buildStatus_->setTextFormat(Qt::PlainText);
    buildProgress_->setTextVisible(true);
    // Sets the idle state, with the progress controls hidden. It must come after they and "Create
    // KOB" are created, since it touches them all.
    setBuilding(false);

    // The template's order, with each Browse button right after its field and Cancel last.
    const QList<QWidget*> chain = {createKob_,          close_,        sourceFolder_,
                                   browseSourceFolder_, archiveFile_,  browseArchiveFile_,
                                   namePrefix_,         methodString_, version_,
                                   cancelBuild_};
    // Each call links one neighbouring pair, so the pairs must be set from first to last for the
    // whole chain to hold.
    for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);

    // A folder dropped onto a field fills the source folder, like a drop anywhere else.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(this);
}

void BuilderDialog::setDefaults(const QString& programFolder) {
    const BuilderFields fields = defaultFields(programFolder);
    sourceFolder_->setText(fields.sourceFolder);
    archiveFile_->setText(fields.archiveFile);
    namePrefix_->setText(fields.namePrefix);
    methodString_->setText(fields.methodString);
    version_->setText(fields.versionText);
}

void BuilderDialog::setMessagePresenter(MessagePresenter presenter) {
    presenter_ = std::move(presenter);
}

void BuilderDialog::setBuildFunction(BuildRunner::BuildFunction build) {
    runner_.setBuildFunction(std::move(build));
}

// Also updates chosenVersion_: the previous choice goes in as the fallback and the result is kept,
// so a version once chosen carries over to later builds whose field names none.
kob::BuildRequest BuilderDialog::requestFromFields() {
    chosenVersion_ = chooseVersion(version_->text().toStdString(), chosenVersion_);
    kob::BuildRequest request;
    // Paths go through encodeName(), the file name encoding Qt uses for the platform, while the
    // prefix and method string are plain UTF-8. showProgress() reverses this with decodeName().
    request.sourceFolder = QFile::encodeName(sourceFolder_->text()).toStdString();
    request.archivePath = QFile::encodeName(archiveFile_->text()).toStdString();
    request.namePrefix = namePrefix_->text().toUtf8().toStdString();
    request.methodString = methodString_->text().toUtf8().toStdString();
    request.version = kob::FormatVersion(chosenVersion_);
    request.jobs = 0;
    return request;
}

// Even a build that ends at once cannot reach buildEnded() before setBuilding(true), because the
// runner reports through queued calls that wait until this method has returned to the event loop.
void BuilderDialog::createKob() {
    if (runner_.isRunning()) return;
    if (!runner_.start(requestFromFields())) return;
    setBuilding(true);
    emit buildStarted();
}

// Returns at once without waiting. The controls stay in their building state until the runner's
// finished() brings buildEnded().
void BuilderDialog::cancelBuild() {
    if (!runner_.isRunning()) return;
    runner_.cancel();
    buildStatus_->setText(QStringLiteral("Cancelling..."));
}

void BuilderDialog::setBuilding(bool building) {
    // Disabling the focused "Create KOB" would hand the focus, and with it Enter, to "Close";
    // Cancel takes it for the build instead, and gives it back afterwards.
    const bool focusOnCreate = focusWidget() == createKob_;
    // Both focus checks are made before any control changes, since hiding or disabling the focused
    // one moves the focus.
    const bool focusOnCancel = focusWidget() == cancelBuild_;
    // Enabled before Cancel is hidden, because a disabled button cannot take the focus back.
    if (!building) createKob_->setEnabled(true);
    buildProgress_->setVisible(building);
    buildStatus_->setVisible(building);
    cancelBuild_->setVisible(building);
    if (building) {
        // Cancel is already visible here and "Create KOB" still enabled, so the focus passes
        // straight from one to the other.
        if (focusOnCreate) cancelBuild_->setFocus();
        createKob_->setEnabled(false);
        buildProgress_->setRange(0, 0);  // busy until the walk has counted the files
        buildStatus_->setText(QStringLiteral("Listing files..."));
    } else if (focusOnCancel) {
        createKob_->setFocus();
    }
}

// Setting the range each time ends the busy display that setBuilding() started, whose range was 0
// to 0.
void BuilderDialog::showProgress(const kob::BuildProgress& progress) {
    buildProgress_->setRange(0, kProgressScale);
    buildProgress_->setValue(progressThousandths(progress));
    QString text = progressCounts(progress);
    if (!progress.currentPath.empty()) {
        const QString separator = QStringLiteral(": ");
        const QFontMetrics metrics = buildStatus_->fontMetrics();
        // The path gets the width that the counts and separator leave. In a label 400 pixels wide
        // with 120 taken, it is cut to 280, losing its middle so that the start and the file
        // name's end stay readable.
        const int room = buildStatus_->width() - metrics.horizontalAdvance(text + separator);
        text += separator + metrics.elidedText(
                                QFile::decodeName(QByteArray::fromStdString(progress.currentPath)),
                                Qt::ElideMiddle, room);
    }
    buildStatus_->setText(text);
}

// The controls are restored before the presenter runs, so the dialog is idle again when the
// message appears. While done() is closing the dialog the message is skipped, but buildFinished()
// is still emitted.
void BuilderDialog::buildEnded(const kob::BuildRequest& request, const kob::BuildReport& report) {
    setBuilding(false);
    if (!closing_) presenter_(this, messageForBuild(request, report));
    emit buildFinished();
}

// cancelAndWait() emits finished() before it returns, so buildEnded() runs inside that call and
// sees closing_ set. Without the flag a message would be presented for a dialog about to close.
void BuilderDialog::done(int result) {
    if (runner_.isRunning()) {
        closing_ = true;
        runner_.cancelAndWait();
        closing_ = false;
    }
    QDialog::done(result);
}

void BuilderDialog::browseSourceFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Source folder for KOB file creation"), sourceFolder_->text());
    // An empty result means the user cancelled, and the field keeps its text.
    if (!folder.isEmpty()) sourceFolder_->setText(folder);
}

void BuilderDialog::browseArchiveFile() {
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("Result KOB file"), archiveFile_->text(),
                                     QStringLiteral("KOB files (*.kob);;All files (*)"));
    if (!file.isEmpty()) archiveFile_->setText(file);
}

// Callers must pass a drag enter, drag move or drop event, as those are the types for which the
// cast to QDropEvent holds. False means that no folder was found and the event is left as it was.
bool BuilderDialog::acceptFolderDrag(QEvent* event) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QString folder = droppedFolder(drop->mimeData());
    if (folder.isEmpty()) return false;
    // Entering and moving merely accept the drag; the field changes on the drop itself.
    if (event->type() == QEvent::Drop) sourceFolder_->setText(folder);
    drop->acceptProposedAction();
    return true;
}

void BuilderDialog::dragEnterEvent(QDragEnterEvent* event) {
    acceptFolderDrag(event);
}

void BuilderDialog::dropEvent(QDropEvent* event) {
    acceptFolderDrag(event);
}

// Returning true keeps a folder drag from the line edit, which would otherwise insert the dropped
// data as text. Drags without a folder continue to the edit, so dropping ordinary text still
// works.
bool BuilderDialog::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (acceptFolderDrag(event)) return true;
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kob::ui

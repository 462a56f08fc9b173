// A builder dialog under test: offscreen, with its end-of-build messages recorded rather than
// shown, and helpers to reach its controls and wait for its builds.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <memory>
#include <vector>

#include "pack/build_archive.h"
#include "ui/builder_dialog.h"
#include "ui/dialog_template.h"
#include "ui/status_message.h"

namespace kob::ui::test {

inline const QString kProgramFolder = QStringLiteral("/opt/kob");

class DialogHarness {
  public:
    explicit DialogHarness(const QString& programFolder = kProgramFolder);

    BuilderDialog& dialog() { return *dialog_; }
    QLineEdit* field(const char* objectName) const;
    QPushButton* button(const char* objectName) const;

    // Replaces the build with one that records the request and reports an empty archive.
    void recordRequestsOnly();
    const std::vector<kob::BuildRequest>& requests() const { return *requests_; }
    const std::vector<StatusMessage>& messages() const { return *messages_; }

    void setFields(const QString& sourceFolder, const QString& archiveFile,
                   const QString& namePrefix, const QString& methodString,
                   const QString& versionText);
    // Clicks "Create KOB" and waits until the build has ended; false on a time-out.
    [[nodiscard]] bool build();
    [[nodiscard]] bool waitUntilIdle(int timeoutMs = 60000);

  private:
    std::unique_ptr<BuilderDialog> dialog_;
    std::shared_ptr<std::vector<kob::BuildRequest>> requests_;
    std::shared_ptr<std::vector<StatusMessage>> messages_;
};

}  // namespace kob::ui::test

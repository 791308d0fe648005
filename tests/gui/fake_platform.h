// A platform that answers as a test scripts it and records what the user
// would have seen: every message box (text, icon, buttons, title), every file
// dialog (caption, filter), every address handed to the default browser, and
// the end of the process.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "base/platform.h"

struct ShownFileDialog {
  QString caption;
  QString filter;

  bool operator==(const ShownFileDialog&) const = default;
};

struct ShownMessage {
  QString text;
  MessageIcon icon;
  MessageButtons buttons;
  QString title;

  bool operator==(const ShownMessage&) const = default;
};

class FakePlatform : public Platform {
 public:
  // Script: answers to message boxes and file dialogs, in order. Without a
  // scripted answer a box is answered with its first button (OK or Yes) and
  // a file dialog is cancelled.
  std::deque<MessageAnswer> message_answers;
  std::deque<QString> file_answers;
  bool connected = true;
  bool another_copy_running = false;
  QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(10, 0));

  // Record.
  std::vector<ShownMessage> messages;
  std::vector<ShownFileDialog> file_dialogs;
  QStringList opened_addresses;
  QMap<QString, QString> settings;  // "application/section/key" -> value
  int settings_reads = 0;
  int settings_writes = 0;
  int connection_queries = 0;
  bool process_ended = false;

  MessageAnswer ShowMessage(const QString& text, MessageIcon icon, MessageButtons buttons,
                            const QString& title) override {
    messages.push_back({text, icon, buttons, title});
    if (message_answers.empty()) return buttons == MessageButtons::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
    const MessageAnswer answer = message_answers.front();
    message_answers.pop_front();
    return answer;
  }
  QString GetOpenFileName(QWidget*, const QString& caption, const QString& filter) override {
    file_dialogs.push_back({caption, filter});
    if (file_answers.empty()) return {};
    QString answer = file_answers.front();
    file_answers.pop_front();
    return answer;
  }
  void OpenInDefaultBrowser(const QString& address) override { opened_addresses << address; }
  bool IsConnected() override {
    ++connection_queries;
    return connected;
  }
  bool AcquireSingleInstanceLock() override { return !another_copy_running; }
  QString GetSetting(const QString& application, const QString& section, const QString& key) override {
    ++settings_reads;
    return settings.value(application + "/" + section + "/" + key);
  }
  void SaveSetting(const QString& application, const QString& section, const QString& key,
                   const QString& value) override {
    ++settings_writes;
    settings[application + "/" + section + "/" + key] = value;
  }
  QDateTime Now() override { return now; }
  void EndProcess() override { process_ended = true; }
};

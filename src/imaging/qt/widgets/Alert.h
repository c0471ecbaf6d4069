#pragma once
// A stop-level alert that works with or without the toolkit's event loop.
#include <QString>

#include <functional>
#include <string>

// Shows a stop-level alert with the title as header, the message (both UTF-8) as text and one
// OK button, and waits until it is dismissed. Works without a running event loop: with a GUI
// application on the calling thread a modal QMessageBox, otherwise one line
// "<title>: <message>" on standard error. The third argument is not used.
void DisplayAlert(const std::string& title, const std::string& message, long unused = 0);

// Replaces how DisplayAlert presents its alert (for tests and for hosts that show alerts
// their own way); an empty function restores the default.
using AlertPresenter = std::function<void(const QString& title, const QString& message)>;
void SetAlertPresenter(AlertPresenter presenter);

#ifndef MAINWINDOWFORM_H
#define MAINWINDOWFORM_H

// The main window's form in its two parts: the launch page (with an empty
// placeholder for the other pages), which the window builds at once, and
// its other pages (login, group list, group details), built into the
// placeholder when first needed. Every widget keeps its name; the pages'
// texts are translated in the window's own context.

#include <QCoreApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QStackedWidget>

inline QString zelqMainWindowTr(const char *text, const char *disambiguation)
{
    return QCoreApplication::translate("MainWindow", text, disambiguation);
}

#include "uic_mainpage.h"
#include "uic_mainwindow.h"

struct MainWindowForm : Ui::MainWindow, Ui::MainWindowPage {
    // The launch page alone; slots named after widgets are connected by
    // buildPages, once every widget exists.
    void setupLaunch(QMainWindow *window) { Ui::MainWindow::setupUi(window); }
    // The other pages, into the placeholder, then the slots named after the
    // form's widgets (once: the launch page has none).
    void buildPages(QMainWindow *window)
    {
        if (pagesBuilt)
            return;
        pagesBuilt = true;
        // Built outside the window, then put in the placeholder's place:
        // the window's style sheet first reaches the pages' widgets once
        // they carry every property of the form, which its rules select on.
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("mainPage"));
        Ui::MainWindowPage::setupUi(page);
        QWidget *placeholder = mainPage;
        const bool current = launchStackedWidget->currentWidget() == placeholder;
        launchStackedWidget->insertWidget(launchStackedWidget->indexOf(placeholder), page);
        if (current)
            launchStackedWidget->setCurrentWidget(page);
        launchStackedWidget->removeWidget(placeholder);
        delete placeholder;
        mainPage = page;
        QMetaObject::connectSlotsByName(window);
    }
    // The whole form at once, as one form would build it.
    void setupUi(QMainWindow *window)
    {
        setupLaunch(window);
        buildPages(window);
    }
    void retranslateUi(QMainWindow *window)
    {
        Ui::MainWindow::retranslateUi(window);
        if (pagesBuilt)
            Ui::MainWindowPage::retranslateUi(mainPage);
    }
    bool pagesBuilt = false;
};

#endif // MAINWINDOWFORM_H

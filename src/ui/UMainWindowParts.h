#pragma once

#include "images/UOrderSink.h"
#include "images/UPictureLoader.h"
#include "order/UOrderListSink.h"
#include "order/UOrderPrompts.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UOrderListView.h"
#include "ui/UOrderStoreDlg.h"

#include <QProgressDialog>

#include <functional>
#include <memory>

// The order's questions, through the window's message dialog and its dialogs.
class TWindowOrderPrompts : public IOrderPrompts
{
public:
    explicit TWindowOrderPrompts(TDBasicMainWindow &window, std::function<bool(TFormatChoice &)> choose)
        : m_window(window), m_choose(std::move(choose))
    {}

    TMessageAnswer Message(TMessageKind kind, const QString &text, TMessageButtons buttons) override
    {
        using T = TDBasicMainWindow::TMessageType;
        const T type = kind == TMessageKind::Warning       ? T::Warning
                       : kind == TMessageKind::Error       ? T::Error
                       : kind == TMessageKind::Information ? T::Information
                                                           : T::Confirmation;
        QMessageBox::StandardButtons set = QMessageBox::Ok;
        switch (buttons) {
        case TMessageButtons::Ok: set = QMessageBox::Ok; break;
        case TMessageButtons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
        case TMessageButtons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
        case TMessageButtons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        case TMessageButtons::AbortRetryIgnore: set = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
        }
        switch (m_window.MessageDialog(type, text, set)) {
        case QMessageBox::Ok: return TMessageAnswer::Ok;
        case QMessageBox::Yes: return TMessageAnswer::Yes;
        case QMessageBox::No: return TMessageAnswer::No;
        case QMessageBox::Abort: return TMessageAnswer::Abort;
        case QMessageBox::Retry: return TMessageAnswer::Retry;
        case QMessageBox::Ignore: return TMessageAnswer::Ignore;
        default: return TMessageAnswer::Cancel;
        }
    }
    bool ChooseFormat(TFormatChoice &choice) override { return m_choose(choice); }
    bool AskOrderName(QString &name) override { return TOrderNameDlg::Ask(&m_window, name); }
    void ProgressBegin(int total, bool cancellable) override
    {
        m_progress = std::make_unique<QProgressDialog>(QString(), cancellable ? QStringLiteral("Abbrechen") : QString(),
                                                       0, total, &m_window);
        m_progress->setWindowModality(Qt::WindowModal);
        m_progress->setMinimumDuration(300);
    }
    bool ProgressStep(int position) override
    {
        if (!m_progress)
            return true;
        m_progress->setValue(position);
        return !m_progress->wasCanceled();
    }
    void ProgressEnd() override { m_progress.reset(); }

private:
    TDBasicMainWindow &m_window;
    std::function<bool(TFormatChoice &)> m_choose;
    std::unique_ptr<QProgressDialog> m_progress;
};

// What the loaders hand to the order: pictures go in a few at a time through the window;
// pool pictures and drops go to the order list's sink.
class TWindowOrderSink : public IOrderSink
{
public:
    TWindowOrderSink(TDBasicMainWindow &window, TOrderListSink &sink) : m_window(window), m_sink(sink) {}
    void AddPicturesToOrder(const QStringList &paths) override { m_window.QueuePicturesForOrder(paths); }
    void MovePicturesToOrder(const QList<TImagePoolEntryPtr> &entries) override { m_sink.MovePicturesToOrder(entries); }
    void FocusOrderList() override
    {
        if (m_window.OrderListView())
            m_window.OrderListView()->setFocus();
    }

private:
    TDBasicMainWindow &m_window;
    TOrderListSink &m_sink;
};

// Pictures of queued start commands, second starts and the watched folder: through the picture
// loader's one entry point (unusable TIFF files refused, the pool filled in pool mode), like the
// pictures of the open dialog and of a drop.
class TLoaderOrderSink : public IOrderSink
{
public:
    TLoaderOrderSink(std::function<TPictureLoader *()> loader, IOrderSink &order)
        : m_loader(std::move(loader)), m_order(order)
    {}
    void AddPicturesToOrder(const QStringList &paths) override
    {
        // Before the window is created there is no loader yet.
        if (TPictureLoader *loader = m_loader())
            loader->AddPictures(paths);
        else
            m_order.AddPicturesToOrder(paths);
    }
    void MovePicturesToOrder(const QList<TImagePoolEntryPtr> &entries) override { m_order.MovePicturesToOrder(entries); }
    void FocusOrderList() override { m_order.FocusOrderList(); }

private:
    std::function<TPictureLoader *()> m_loader;
    IOrderSink &m_order;
};


#pragma once

#include "common/UserPrompts.h"

#include <deque>

// Records every box shown and answers questions and file dialogs from queues.
class ScriptedPrompts : public IUserPrompts {
public:
    void Message(const QString& text) override { messages << text; }
    void Error(const QString& text) override { errors << text; }
    void Information(const QString& text) override { infos << text; }
    void Warning(const QString& text) override { warnings << text; }
    bool Confirm(const QString& text) override {
        questions << text;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    QString OpenFileName(const QString& filter, const QString& current) override {
        filters << filter;
        offered << current;
        if (files.empty())
            return QString();
        const QString f = files.front();
        files.pop_front();
        return f;
    }

    QString SaveFileName(const QString& filter, const QString& suggested) override {
        saveFilters << filter;
        proposed << suggested;
        if (saveFiles.empty())
            return QString();
        const QString f = saveFiles.front();
        saveFiles.pop_front();
        return f;
    }

    QStringList messages, errors, infos, warnings, questions, filters, offered;
    QStringList saveFilters, proposed;
    std::deque<bool> answers;
    std::deque<QString> files, saveFiles;
};

#pragma once

#include <QString>
#include <QStringList>

namespace Protocol {

// The work one slimming worker process does: the documents of one batch and
// whether embedded smart objects are cleaned as well.
struct SlimmingJob
{
    bool deep = false;
    // Only scan the documents (what a run would remove), writing nothing; the job file names the
    // key only then, so that a slimming job reads as it always has.
    bool scan = false;
    // Each slimmed document keeps its modification time (ExifTool's -P); the job file names the
    // key only when it is set, so that a job without it reads as it always has.
    bool keepDates = false;
    QStringList files;
    // The "files" entries exactly as the job file gives them (files holds them resolved). A
    // worker names a document by this form in its ITEM record, so that the page finds the row it
    // wrote even when the path runs through a link.
    QStringList listedFiles;
};

// The work handed to the layer-export program: every listed document, the
// output folder (empty for "next to each document"), the sizing mode and
// whether transparent borders are trimmed. The defaults are the values the
// page writes when its option controls are missing.
struct LayerExportJob
{
    QStringList files;
    QString output;
    QString sizingMode = QStringLiteral("multiple4");
    bool trimTransparency = true;
};

} // namespace Protocol

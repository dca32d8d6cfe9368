#pragma once
// Whole-state rendering of datasets for assertions, and the message of a dataset error.

#include <functional>
#include <string>

#include "platform/dataset/dataset.h"

namespace korvane::dataset::testing {

// The message of the DatasetError that F throws, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DatasetError& e) {
        return e.what();
    }
    return "no error";
}

inline const char* StatusMark(UpdateStatus s) {
    switch (s) {
        case UpdateStatus::Modified:
            return "*";
        case UpdateStatus::Inserted:
            return "+";
        case UpdateStatus::Deleted:
            return "-";
        default:
            return "";
    }
}

// Visible rows as "v1,v2,...;" in view order; null is "~"; a changed row carries its status
// mark (* modified, + inserted, - deleted) in front. Moves the cursor.
inline std::string Render(Dataset& ds) {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        out += StatusMark(ds.GetUpdateStatus());
        for (int f = 0; f < ds.FieldCount(); ++f) {
            if (f) out += ',';
            out += ds.Fields(f).IsNull() ? "~" : ds.Fields(f).AsString();
        }
        out += ';';
    }
    return out;
}

// The delta of a dataset rendered like Render, old values of a modified row marked "=".
inline std::string RenderDelta(const Dataset& ds) {
    auto delta = ds.Delta();
    std::string out;
    for (delta->First(); !delta->Eof(); delta->Next()) {
        const char* mark = StatusMark(delta->GetUpdateStatus());
        out += *mark ? mark : "=";
        for (int f = 0; f < delta->FieldCount(); ++f) {
            if (f) out += ',';
            out += delta->Fields(f).IsNull() ? "~" : delta->Fields(f).AsString();
        }
        out += ';';
    }
    return out;
}

}  // namespace korvane::dataset::testing

/*
 * Holds the worker's texts in one table and builds a finished message from a row's pattern and the
 * caller's values. text_of looks the row up by id on each call, then copies the pattern while
 * putting values in place of its markers. The table is constant once built, so callers share it
 * without locking.
 */
#include "base/messages.h"

#include <cstddef>

namespace slim {

const std::vector<message_row>& message_table() {
    // Built on the first call, which C++ makes safe between threads, and kept until the program
    // ends, so the returned reference stays valid.
    static const std::vector<message_row> rows = {
        {message::completed, "completed", "已完成：%1；清理元数据 %2 项；嵌入对象 %3 个；节省 %4 字节", true},
        {message::failed, "failed", "处理失败：%1（%2: %3）", true},
        {message::recovered, "recovered", "已从上次中断时的备份恢复：%1", true},
        {message::nothing_to_remove, "nothingToRemove", "无需清理：%1；没有可清理的元数据，文件未改动", true},
        {message::xmp_kept, "xmpKept", "XMP 数据格式异常，已保留原数据", true},
        {message::embedded_scanned, "embeddedScanned", "深度扫描：第 %1 层嵌入对象 → %2", true},
        {message::embedded_cleaned, "embeddedCleaned", "嵌入对象已清理：%1，节省 %2 字节", true},
        {message::embedded_skipped, "embeddedSkipped", "跳过无法安全处理的嵌入对象：%1（%2）", true},
        {message::step_read, "stepRead", "读取：%1", true},
        {message::step_clean_metadata, "stepCleanMetadata", "清理文档元数据：%1", true},
        {message::step_embedded_scanned, "stepEmbeddedScanned", "完成嵌入对象扫描：%1", true},
        {message::step_write, "stepWrite", "写入优化文件：%1", true},
        {message::step_verify, "stepVerify", "校验图层结构：%1", true},
        {message::step_done, "stepDone", "完成：%1", true},
        {message::step_failed, "stepFailed", "失败：%1", true},
        {message::nothing_to_do, "nothingToDo", "没有可处理的 PSD/PSB 文件", true},
        {message::reason_structure_changed, "reasonStructureChanged", "保存前后文档尺寸或图层结构不一致", true},
        {message::reason_embedded_structure_changed, "reasonEmbeddedStructureChanged", "嵌入对象结构校验失败：%1",
         true},
        {message::reason_linked_entry_unreadable, "reasonLinkedEntryUnreadable", "链接文件条目无法读取：%1", true},
        {message::reason_locked, "reasonLocked", "文档正由另一个进程处理，未作改动", true},
        {message::reason_read_only, "reasonReadOnly", "文档为只读，未作改动", true},
        {message::reason_hard_links, "reasonHardLinks", "文档有多个硬链接，替换会使其他链接保留旧内容，未作改动", true},
        {message::reason_owner_not_kept, "reasonOwnerNotKept", "无法为新文件保留文档的所有者或所属组，未作改动", true},
        {message::reason_in_use, "reasonInUse", "文件正被其他程序打开，未作任何改动", true},
        {message::reason_read_only_attribute, "reasonReadOnlyAttribute", "文件带有只读属性，未作任何改动", true},
        // Reasons the window shows as written, like the system's own error texts.
        {message::reason_too_deep, "reasonTooDeep", "embedded documents nested deeper than %1 levels", false},
        {message::reason_no_memory, "reasonNoMemory", "not enough memory", false},
        {message::reason_unknown, "reasonUnknown", "unknown error", false},
    };
    return rows;
}

std::string text_of(message id, const std::vector<std::string>& values) {
    // An id without a row leaves this pattern in place, and the result is an empty text.
    const char* pattern = "";
    for (const message_row& row : message_table())
        if (row.id == id) pattern = row.pattern;
    std::string text;
    for (const char* c = pattern; *c; ++c) {
        // A marker is a percent sign and one digit from 1 to 9, so "%12" means values[0] followed
        // by a plain "2". Looking at c[1] stays in bounds because the pattern ends in a null
        // character, which fails the range test.
        if (c[0] == '%' && c[1] >= '1' && c[1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(c[1] - '1');
            // With {"5"} for reason_too_deep, '1' gives index 0 and the text ends "deeper than 5
            // levels". A marker without a value is copied as it stands.
            if (index < values.size()) {
                text += values[index];
                // Steps onto the digit; the loop's own increment then steps past it.
                ++c;
                continue;
            }
        }
        text += *c;
    }
    return text;
}

}  // namespace slim

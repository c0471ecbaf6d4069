// Texts of a plug-in from the key→text table beside its shared object (WaitWindow.h). Kept in
// a file of its own: a host that links the host interface never pulls it in, so the plug-in's
// own copy (and with it the plug-in's folder) answers.
#include "platform/hostapi/WaitWindow.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The next "quoted" part of line from pos (escapes kept); false when there is none.
bool Quoted(const std::string& line, size_t& pos, std::string& out)
{
    const size_t open = line.find('"', pos);
    if (open == std::string::npos)
        return false;
    for (size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            out = Unescape(line.substr(open + 1, i - open - 1));
            pos = i + 1;
            return true;
        }
    }
    return false;
}

std::map<std::string, std::string> ReadTable(const std::string& path)
{
    std::map<std::string, std::string> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t pos = 0;
        std::string key, text;
        if (!Quoted(line, pos, key))
            continue;
        const size_t equals = line.find('=', pos);
        if (equals == std::string::npos)
            continue;
        pos = equals + 1;
        if (Quoted(line, pos, text))
            table[key] = text;
    }
    return table;
}

std::string OwnFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LumiPlugin_LocalizedText), &info) || !info.dli_fname)
        return {};
    const std::string path(info.dli_fname);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Language()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string language(value);
            language = language.substr(0, language.find_first_of("_.@"));
            // Only a plain language code becomes part of a file name.
            for (char c : language)
                if (c < 'a' || c > 'z')
                    return {};
            return language;
        }
    }
    return {};
}

std::string s_lastText;

} // namespace

extern "C" {

const char* LumiPlugin_LocalizedText(const char* table, const char* key, const char* fallback)
{
    const std::string k = key ? key : "";
    s_lastText = fallback ? fallback : k;
    if (!table || !*table)
        return s_lastText.c_str();
    const std::string folder = OwnFolder();
    if (folder.empty())
        return s_lastText.c_str();
    const std::string language = Language();
    std::map<std::string, std::string> texts;
    if (!language.empty())
        texts = ReadTable(folder + "/" + table + "." + language + ".strings");
    if (texts.empty())
        texts = ReadTable(folder + "/" + table + ".strings");
    if (const auto found = texts.find(k); found != texts.end())
        s_lastText = found->second;
    return s_lastText.c_str();
}

} // extern "C"

// Micro-benchmarks of the hot stages, each reported in bytes of input per
// second over the files of a generated application:
//   markup tokenizer        every .qzml file through DOMLib::Tokenizer
//   markup parser           every .qzml file through DOMLib::Parser (tokens and tree)
//   expression parse + ops  every {{ }} source of the .qzml files, parsed and
//                           printed as op codes
//   script module compile   every .qzs file through orrin::compile_ns
//   style tokenizer/parser  every .qzss file through QZSS::Tokenizer, and
//                           through QZSS::Parser (tokens and tree)
//
//   qz_micro_bench [APP_DIR] [--benchmark_...]
//
// APP_DIR defaults to build-release/bench/scale-1/app (made by
// bench/run_bench.py or bench/gen_app.py).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/file_io.h"
#include "exprparser/expr_parser.h"
#include "orrin/compile_ns.h"
#include "qzmldomparser/dom_parser.h"
#include "qzmldomparser/dom_tokenizer.h"
#include "qzss/css_parser.h"
#include "qzss/css_tokenizer.h"
#include "stringtemplating/string_templating.h"

namespace {

// One input file: its path, which is also the name handed to the tokenizers and parsers, and its
// whole text as ReadFile returned it.
struct SourceFile {
  std::string name;
  std::string text;
};

// The loaded inputs, split by extension. Each byte total is the sum of the text sizes in its list
// and is what a benchmark reports per iteration; expressions holds the {{ }} sources cut out of
// the markup texts.
struct Corpus {
  std::vector<SourceFile> markup, scripts, styles;
  std::vector<std::string> expressions;
  size_t markupBytes = 0, scriptBytes = 0, styleBytes = 0, expressionBytes = 0;
};

// A function-local static: LoadCorpus fills it once in main before any benchmark is registered,
// and every benchmark then reads the same instance by reference.
Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Reads every source file below `dir`, in name order so runs are comparable,
// and collects the {{ }} sources of the templates.
bool LoadCorpus(const std::string& dir) {
  namespace fs = std::filesystem;
  // The error_code overloads keep a missing folder or an unreadable entry from throwing: a path
  // that is not a folder returns false at once, and an error while walking ends the walk with the
  // names gathered so far.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(it->path().string());
  }
  // Whole paths are compared, so files of nested folders sort by folder first, e.g. app/a/z.qzml
  // before app/b/a.qzml.
  std::sort(names.begin(), names.end());
  Corpus& c = TheCorpus();
  for (const std::string& name : names) {
    // Each name picks a list and the byte total it adds to. The checks cannot overlap: x.qzss does
    // not end with .qzs, because its last four bytes are qzss, so it reaches the style branch.
    std::vector<SourceFile>* into = nullptr;
    size_t* bytes = nullptr;
    if (EndsWith(name, ".qzml")) {
      into = &c.markup, bytes = &c.markupBytes;
    } else if (EndsWith(name, ".qzs")) {
      into = &c.scripts, bytes = &c.scriptBytes;
    } else if (EndsWith(name, ".qzss")) {
      into = &c.styles, bytes = &c.styleBytes;
    } else {
      continue;
    }
    SourceFile file{name, {}};
    // A file that cannot be opened is skipped and adds nothing to the byte totals.
    if (QzaAppComm::ReadFile(name.c_str(), file.text) != 0) continue;
    *bytes += file.text.size();
    into->push_back(std::move(file));
  }
  // One parts vector serves every file; it is cleared per file so that parts of earlier templates
  // are not counted again.
  std::vector<DEDU2::StringTemplating::Part> parts;
  for (const SourceFile& file : c.markup) {
    parts.clear();
    bool hasExpression = false;
    DEDU2::StringTemplating::Split(file.text, parts, hasExpression);
    for (const auto& part : parts) {
      // Only non-empty parts of kind 1 are kept, and each one's size is added to the figure the
      // expression benchmark reports per iteration.
      if (part.kind != 1 || part.text.empty()) continue;
      c.expressions.emplace_back(part.text);
      c.expressionBytes += part.text.size();
    }
  }
  // Scripts and expressions may be absent; markup and styles are required, since their benchmarks
  // are registered unconditionally.
  return !c.markup.empty() && !c.styles.empty();
}

void MarkupTokenizer(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<DEDU2::DOMLib::Token> tokens, scriptTokens;
  std::string error;
  for (auto _ : state) {
    for (const SourceFile& file : c.markup) {
      // The vectors are cleared rather than rebuilt, so each file starts with no tokens while the
      // capacity grown for earlier files is kept.
      tokens.clear();
      scriptTokens.clear();
      // The tokenizer is made per file because it takes the file's text and name at construction.
      DEDU2::DOMLib::Tokenizer tokenizer(file.text.c_str(), file.name);
      benchmark::DoNotOptimize(tokenizer.GetTokens(tokens, error, scriptTokens));
    }
  }
  // Throughput is iterations times the corpus size: 50 iterations over 2,000,000 markup bytes
  // report 100,000,000 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.markupBytes));
}

void MarkupParser(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<DEDU2::DOMLib::Token> scriptTags;
  std::string error;
  for (auto _ : state) {
    for (const SourceFile& file : c.markup) {
      scriptTags.clear();
      DEDU2::DOMLib::Parser parser;
      benchmark::DoNotOptimize(parser.Parse(file.text.c_str(), error, file.name, scriptTags));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.markupBytes));
}

void ExpressionParseAndOps(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  DEDU2::EXPRLib::Parser parser;
  std::string error, ops;
  for (auto _ : state) {
    for (const std::string& source : c.expressions) {
      ops.clear();
      // A source that fails to parse is skipped without rendering ops, although its bytes remain
      // part of expressionBytes.
      if (parser.Parse(std::string_view(source), error) != 0) continue;
      bool dataDependent = false;
      parser.RenderOps(ops, dataDependent);
      benchmark::DoNotOptimize(ops.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.expressionBytes));
}

void ScriptModuleCompile(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::string out;
  const std::string funcName = "m0";
  for (auto _ : state) {
    for (const SourceFile& file : c.scripts) {
      out.clear();
      benchmark::DoNotOptimize(orrin::compile_ns(file.name, funcName, file.text, 1, out));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.scriptBytes));
}

void StyleTokenizer(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  std::vector<QZSS::Token> tokens;
  std::string error;
  for (auto _ : state) {
    for (const SourceFile& file : c.styles) {
      tokens.clear();
      QZSS::Tokenizer tokenizer(std::string_view(file.text), file.name);
      benchmark::DoNotOptimize(tokenizer.GetTokens(tokens, error, 0));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.styleBytes));
}

void StyleParser(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  QZSS::Parser parser;
  std::string error;
  const std::string classPrefix;
  for (auto _ : state) {
    for (const SourceFile& file : c.styles) {
      benchmark::DoNotOptimize(parser.ParseInPlace(file.text, file.name, error, classPrefix));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.styleBytes));
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize runs first because it removes the benchmark flags it recognizes from argv, which
  // leaves the app folder, if one is given, at argv[1].
  benchmark::Initialize(&argc, argv);
  const std::string dir = argc > 1 ? argv[1] : "build-release/bench/scale-1/app";
  // The corpus is loaded before registration so that the summary can be printed and the script
  // benchmark left out when there are no modules.
  if (!LoadCorpus(dir)) {
    std::fprintf(stderr,
                 "qz_micro_bench: no .qzml and .qzss files under %s\n"
                 "(generate them with: python3 bench/gen_app.py --scale 1 --out DIR)\n",
                 dir.c_str());
    return 1;
  }
  const Corpus& c = TheCorpus();
  // The summary goes to stderr, which keeps stdout for the benchmark library's report.
  std::fprintf(stderr, "corpus %s: %zu templates (%zu bytes, %zu expressions of %zu bytes), "
               "%zu modules (%zu bytes), %zu sheets (%zu bytes)\n",
               dir.c_str(), c.markup.size(), c.markupBytes, c.expressions.size(),
               c.expressionBytes, c.scripts.size(), c.scriptBytes, c.styles.size(), c.styleBytes);
  benchmark::RegisterBenchmark("markup tokenizer", MarkupTokenizer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("markup parser", MarkupParser)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("expression parse + ops", ExpressionParseAndOps)
      ->Unit(benchmark::kMillisecond);
  // Without .qzs files the script benchmark is not registered at all, rather than reporting zero
  // bytes.
  if (!c.scripts.empty()) {
    benchmark::RegisterBenchmark("script module compile", ScriptModuleCompile)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("style tokenizer", StyleTokenizer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("style tokenizer + parser", StyleParser)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

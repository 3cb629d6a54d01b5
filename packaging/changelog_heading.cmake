# A release's heading in CHANGELOG.md, "## VERSION (YYYY-MM-DD)", as a
# regular expression whose groups are the version, the year, the month and
# the day.  Included by the scripts that read CHANGELOG.md.
set(CHANGELOG_HEADING
    "## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)")

# Bash completion for pairrip, pairpack and pairmount: options, the files and
# folders that option values name, archive base names (from *.IDX and *.idx,
# without the suffix) and, after pairrip's base name, its member names.
# Installed once per command (bash-completion loads it by the command's name).
# The options and the kinds of their values come from the command's --help,
# which its option table prints: nothing here repeats them.
#
# Nothing read from an archive or a folder is ever expanded: names go into
# COMPREPLY line by line (mapfile), so that spaces, quotes, globs and $(...)
# in them are only text.

# The options of command $1, one a line with the name of its value when it
# takes one: "-C DIR", "--directory DIR", "--list ".
_pairrip_options_of()
{
    local line
    while IFS= read -r line; do
        if [[ $line =~ ^\ \ (-[[:alnum:]])(,\ (--[[:alnum:]-]+))?([=\ ]([A-Z]+))?\  ]]; then
            printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[5]}"
            [[ -n ${BASH_REMATCH[3]} ]] && printf '%s %s\n' "${BASH_REMATCH[3]}" "${BASH_REMATCH[5]}"
        elif [[ $line =~ ^\ {6}(--[[:alnum:]-]+)(=([A-Z]+))?\  ]]; then
            printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"
        fi
    done < <("$1" --help 2> /dev/null)
}

# The name of the value option $1 takes (in option_table, see _pairrip_options_of),
# or nothing.
_pairrip_value_of()
{
    local line
    while IFS= read -r line; do
        [[ ${line%% *} == "$1" ]] && { printf '%s' "${line#* }"; return; }
    done <<< "$option_table"
}

# The word being completed and the option whose value it is, if any: bash
# splits "--manifest=FILE" at the "=" (COMP_WORDBREAKS).  Uses option_table.
_pairrip_current()
{
    cur=${COMP_WORDS[COMP_CWORD]}
    option=
    if [[ $cur == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
        cur=
    elif [[ $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        cur=${cur#*=}
    elif [[ $COMP_CWORD -ge 1 && -n $(_pairrip_value_of "${COMP_WORDS[COMP_CWORD - 1]}") ]]; then
        option=${COMP_WORDS[COMP_CWORD - 1]}
    fi
}

# True when "--" comes before the word being completed: no more options.
_pairrip_options_ended()
{
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done
    return 1
}

# COMPREPLY from the lines of a command's output.
_pairrip_reply_from()
{
    mapfile -t COMPREPLY < <("$@")
}

_pairrip_files() { _pairrip_reply_from compgen -f -- "$1"; compopt -o filenames 2> /dev/null; }
_pairrip_folders() { _pairrip_reply_from compgen -d -- "$1"; compopt -o filenames 2> /dev/null; }

# Base names of the archives that start with $1: DA<Tab> gives DATA for
# DATA.IDX or DATA.idx, and folders to go into.
_pairrip_base_names()
{
    local file
    while IFS= read -r file; do
        if [[ -d $file ]]; then
            printf '%s/\n' "$file"
        else
            case $file in
            *.IDX | *.idx) printf '%s\n' "${file%.*}" ;;
            esac
        fi
    done < <(compgen -f -- "$1") | sort -u
}

_pairrip_complete_base()
{
    _pairrip_reply_from _pairrip_base_names "$1"
    compopt -o filenames 2> /dev/null
    # A folder goes on; a base name ends the word.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2> /dev/null
}

# The first operand on the line before the word being completed: the base
# name as the shell will pass it (backslashes, quotes and a leading ~ of the
# word undone), or nothing.  Uses option_table.
_pairrip_first_operand()
{
    local i word skip= options=1
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $skip ]]; then
            skip=
            [[ $word == = ]] && skip=1
            continue
        fi
        if [[ -n $options ]]; then
            case $word in
            --) options=; continue ;;
            =) skip=1; continue ;;
            -*) [[ -n $(_pairrip_value_of "$word") ]] && skip=1; continue ;;
            esac
        fi
        word=${word//\\/}
        word=${word#[\"\']}
        word=${word%[\"\']}
        [[ $word == '~'/* ]] && word=$HOME/${word#'~/'}
        printf '%s\n' "$word"
        return
    done
}

# Member names of base that start with $2, each quoted for the command
# line.  With $3 set (no "--" on the line yet), a name that begins with "-"
# comes after "--", which keeps pairrip from reading it as an option.
_pairrip_member_names()
{
    local base=$1 prefix=$2 guard=$3 name
    while IFS= read -r name; do
        [[ $name == "$prefix"* ]] || continue
        if [[ -n $guard && $name == -* ]]; then
            printf -- '-- %q\n' "$name"
        else
            printf '%q\n' "$name"
        fi
    done < <(pairrip -q --list -- "$base" 2> /dev/null | cut -c24-)
}

# COMPREPLY: the options that start with cur, "--directory=" for one that
# takes a value; or, for the value of an option, what its kind offers.
# Result: false when the word is neither.
_pairrip_complete_option()
{
    if [[ -n $option ]]; then
        case $(_pairrip_value_of "$option") in
        DIR) _pairrip_folders "$cur" ;;
        FILE) _pairrip_files "$cur" ;;
        CP) _pairrip_reply_from compgen -W 'CP437 CP850 CP1252 SHIFT_JIS' -- "$cur" ;;
        N) _pairrip_reply_from compgen -W '1 2 4 8' -- "$cur" ;;
        OPTIONS) _pairrip_reply_from compgen -W 'allow_other allow_root default_permissions kernel_cache' -- "$cur" ;;
        esac
        return 0
    fi
    [[ $cur == -* ]] && ! _pairrip_options_ended || return 1
    local line words=()
    while IFS= read -r line; do
        case $line in
        '--'*[^' ']) words+=("${line%% *}=") ;;
        *) words+=("${line%% *}") ;;
        esac
    done <<< "$option_table"
    _pairrip_reply_from compgen -W "${words[*]}" -- "$cur"
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
    return 0
}

_pairrip()
{
    local cur option base option_table
    option_table=$(_pairrip_options_of "${COMP_WORDS[0]}")
    _pairrip_current
    base=$(_pairrip_first_operand)
    # After the base name, a "-" begins a member's name; "--" an option.
    if [[ -n $option || ( $cur == -* && ( -z $base || $cur == --* ) ) ]] &&
        _pairrip_complete_option; then
        return
    fi
    if [[ -z $base ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    local guard=1
    _pairrip_options_ended && guard=
    _pairrip_reply_from _pairrip_member_names "$base" "$cur" "$guard"
}

_pairpack()
{
    local cur option option_table
    option_table=$(_pairrip_options_of "${COMP_WORDS[0]}")
    _pairrip_current
    _pairrip_complete_option && return
    if [[ -z $(_pairrip_first_operand) ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    _pairrip_files "$cur"
}

_pairmount()
{
    local cur option option_table
    option_table=$(_pairrip_options_of "${COMP_WORDS[0]}")
    _pairrip_current
    _pairrip_complete_option && return
    if [[ -z $(_pairrip_first_operand) ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    _pairrip_folders "$cur"
}

complete -F _pairrip pairrip
complete -F _pairpack pairpack
complete -F _pairmount pairmount

# Bash completion for pairrip, pairpack and pairmount: options, the files and
# folders that option values name, archive base names (from *.IDX and *.idx,
# without the suffix) and, after pairrip's base name, its member names.
# Installed once per command (bash-completion loads it by the command's name).
#
# Nothing read from an archive or a folder is ever expanded: names go into
# COMPREPLY line by line (mapfile), so that spaces, quotes, globs and $(...)
# in them are only text.

# The word being completed and the option whose value it is, if any: bash
# splits "--manifest=FILE" at the "=" (COMP_WORDBREAKS).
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
    elif [[ $COMP_CWORD -ge 1 ]]; then
        case ${COMP_WORDS[COMP_CWORD - 1]} in
        -C | -T | -o | --directory | --files-from) option=${COMP_WORDS[COMP_CWORD - 1]} ;;
        esac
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
# word undone), or nothing.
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
            -C | -T | -o | --directory | --files-from) skip=1; continue ;;
            -*) continue ;;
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

# Member names of base that start with $1, each quoted for the command line.
_pairrip_member_names()
{
    local base=$1 prefix=$2 name
    while IFS= read -r name; do
        [[ $name == "$prefix"* ]] && printf '%q\n' "$name"
    done < <(pairrip -q --list -- "$base" 2> /dev/null | cut -c24-)
}

_pairrip_options()
{
    _pairrip_reply_from compgen -W "$1" -- "$cur"
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
}

_pairrip()
{
    local cur option base
    _pairrip_current
    case $option in
    -C | --directory) _pairrip_folders "$cur"; return ;;
    --manifest) _pairrip_files "$cur"; return ;;
    --name-charset) _pairrip_reply_from compgen -W 'CP437 CP850 CP1252 SHIFT_JIS' -- "$cur"; return ;;
    --threads) _pairrip_reply_from compgen -W '1 2 4 8' -- "$cur"; return ;;
    esac
    base=$(_pairrip_first_operand)
    if [[ $cur == -* && ( -z $base || $cur == --* ) ]] && ! _pairrip_options_ended; then
        _pairrip_options '-l --list -t --test -C --directory= -O --to-stdout -k
            --keep-old-files -q --quiet --strict --progress --no-progress --manifest= --hash
            --name-charset= --threads= -h --help -V --version'
        return
    fi
    if [[ -z $base ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    _pairrip_reply_from _pairrip_member_names "$base" "$cur"
}

_pairpack()
{
    local cur option
    _pairrip_current
    case $option in
    -T | --files-from | --from-manifest) _pairrip_files "$cur"; return ;;
    esac
    if [[ $cur == -* ]] && ! _pairrip_options_ended; then
        _pairrip_options '-u --update --compact -T --files-from= --null --from-manifest= -q
            --quiet --progress --no-progress -h --help -V --version'
        return
    fi
    if [[ -z $(_pairrip_first_operand) ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    _pairrip_files "$cur"
}

_pairmount()
{
    local cur option
    _pairrip_current
    if [[ $option == -o ]]; then
        _pairrip_reply_from compgen -W 'allow_other allow_root default_permissions kernel_cache' -- "$cur"
        return
    fi
    if [[ $cur == -* ]] && ! _pairrip_options_ended; then
        _pairrip_options '-f --foreground -o -q --quiet -h --help -V --version'
        return
    fi
    if [[ -z $(_pairrip_first_operand) ]]; then
        _pairrip_complete_base "$cur"
        return
    fi
    _pairrip_folders "$cur"
}

complete -F _pairrip pairrip
complete -F _pairpack pairpack
complete -F _pairmount pairmount
